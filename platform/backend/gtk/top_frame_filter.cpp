#include "platform/backend/gtk/top_frame_filter.h"

#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace platform::gtk {
namespace {

// The URL filters are regular expressions on the whole URL as WebKit writes it out.
std::string literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".[]()*+?^$\\|{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

nlohmann::json top_frame_documents(std::string url_filter, const char* action) {
  return {{"trigger", {{"url-filter", std::move(url_filter)},
                       {"resource-type", {"document"}},
                       {"load-context", {"top-frame"}}}},
          {"action", {{"type", action}}}};
}

// Names the compiled rules after their source, so that other rules are compiled anew.
std::string identifier_of(const std::string& rules) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : rules) hash = (hash ^ c) * 1099511628211ull;
  return fmt::format("top-frame-documents-{:016x}", hash);
}

struct Pending {
  WebKitUserContentManager* content;
  std::string identifier;
  GBytes* rules;
  std::function<void()> then;
  ~Pending() {
    g_object_unref(content);
    g_bytes_unref(rules);
    then();
  }
};

void add_filter(Pending* pending, WebKitUserContentFilter* filter) {
  webkit_user_content_manager_add_filter(pending->content, filter);
  webkit_user_content_filter_unref(filter);
}

void on_saved(GObject* store, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (!filter) {
    g_warning("the main frame's document filter did not compile: %s", error->message);
    g_error_free(error);
    return;
  }
  add_filter(pending.get(), filter);
}

void on_loaded(GObject* store, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr);
  if (filter) {
    add_filter(pending.get(), filter);
    return;
  }
  // Not stored yet, or stored by another WebKit version: compile it.
  auto* store_object = WEBKIT_USER_CONTENT_FILTER_STORE(store);
  Pending* next = pending.release();
  webkit_user_content_filter_store_save(store_object, next->identifier.c_str(), next->rules, nullptr, on_saved,
                                        next);
}

}  // namespace

std::string top_frame_filter_rules(std::span<const std::string> kept_origins) {
  nlohmann::json rules = nlohmann::json::array();
  rules.push_back(top_frame_documents("^https?:", "block"));
  for (const std::string& origin : kept_origins) {
    auto authority = origin.find("://");
    if (authority == std::string::npos) continue;
    std::string scheme = literal(origin.substr(0, authority + 3));
    std::string host = literal(origin.substr(authority + 3));
    rules.push_back(top_frame_documents("^" + scheme + host + "/", "ignore-previous-rules"));
    rules.push_back(top_frame_documents("^" + scheme + "[^/]*@" + host + "/", "ignore-previous-rules"));
  }
  return rules.dump();
}

void install_top_frame_filter(WebKitUserContentManager* content, const std::string& store_folder,
                              const std::string& rules, std::function<void()> then) {
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_folder.c_str());
  auto* pending = new Pending{WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content)), identifier_of(rules),
                              g_bytes_new(rules.data(), rules.size()), std::move(then)};
  webkit_user_content_filter_store_load(store, pending->identifier.c_str(), nullptr, on_loaded, pending);
  g_object_unref(store);
}

}  // namespace platform::gtk
