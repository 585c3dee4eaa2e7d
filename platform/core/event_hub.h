// Internal: the app's event listeners, those of the app's own code and those of pages (by
// window label). A delivery is a snapshot taken at emit time, so later listeners never see
// earlier events.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/app_handle.h"

namespace platform {

class EventHub {
 public:
  struct PageTarget {
    std::string window_label;
    EventId listener;
    uint64_t handler;
  };
  struct Delivery {
    std::vector<EventListener> app;
    std::vector<PageTarget> pages;
  };

  EventId listen(std::string event, EventListener listener);
  void unlisten(EventId id);
  EventId listen_page(std::string window_label, std::string event, uint64_t handler);
  void unlisten_page(std::string_view window_label, EventId id);
  void forget_page(std::string_view window_label);
  // Every app listener of `event`, and the page listeners of `event` in the window
  // `target_window` (every window when none).
  Delivery snapshot(std::string_view event, std::optional<std::string_view> target_window) const;
  void clear();

 private:
  struct Entry {
    EventId id;
    std::string event;
    std::optional<std::string> window_label;  // page listeners
    EventListener listener;                    // app listeners
    uint64_t handler = 0;
  };
  mutable std::mutex mutex_;
  EventId next_id_ = 1;
  std::vector<Entry> entries_;
};

}  // namespace platform
