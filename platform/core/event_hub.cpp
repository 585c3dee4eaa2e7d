/*
 * Keeps app and page listeners in one list under one mutex, with ids from a single counter.
 * Whether an entry has a window label decides whose it is, and the app's removal and the pages'
 * removals each match only their own side. A snapshot copies the matching listeners out, so the
 * caller can run them after the lock is gone.
 */
#include "platform/core/event_hub.h"

#include <algorithm>

namespace platform {

EventId EventHub::listen(std::string event, EventListener listener) {
  std::lock_guard lock(mutex_);
  EventId id = next_id_++;
  entries_.push_back(Entry{id, std::move(event), std::nullopt, std::move(listener), 0});
  return id;
}

void EventHub::unlisten(EventId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id && !e.window_label; });
}

EventId EventHub::listen_page(std::string window_label, std::string event, uint64_t handler) {
  std::lock_guard lock(mutex_);
  EventId id = next_id_++;
  entries_.push_back(Entry{id, std::move(event), std::move(window_label), nullptr, handler});
  return id;
}

void EventHub::unlisten_page(std::string_view window_label, EventId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.id == id && e.window_label == window_label; });
}

void EventHub::forget_page(std::string_view window_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.window_label == window_label; });
}

EventHub::Delivery EventHub::snapshot(std::string_view event,
                                      std::optional<std::string_view> target_window) const {
  Delivery delivery;
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    if (e.event != event) continue;
    // target_window narrows page listeners only; app listeners go by event name.
    if (!e.window_label) {
      delivery.app.push_back(e.listener);
    } else if (!target_window || *e.window_label == *target_window) {
      delivery.pages.push_back(PageTarget{*e.window_label, e.id, e.handler});
    }
  }
  return delivery;
}

void EventHub::clear() {
  // Outlives the lock below, so listeners are destroyed unlocked: one whose captured state calls
  // the hub while being destroyed would otherwise deadlock.
  std::vector<Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(entries_);
  }
}

}  // namespace platform
