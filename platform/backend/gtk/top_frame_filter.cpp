#include "platform/backend/gtk/top_frame_filter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/backend/gtk/webview_log_target.h"
#include "platform/log/log.h"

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
  std::string store_folder;
  std::function<void(bool)> then;
  std::string store_failure;   // why the store folder did not take the rules
  std::string private_folder;  // the temporary folder they were compiled into instead
  bool filtered = false;
  ~Pending() {
    if (!private_folder.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(private_folder, ignored);
    }
    g_object_unref(content);
    g_bytes_unref(rules);
    then(filtered);
  }
};

void add_filter(Pending* pending, WebKitUserContentFilter* filter) {
  webkit_user_content_manager_add_filter(pending->content, filter);
  webkit_user_content_filter_unref(filter);
  pending->filtered = true;
}

void save_into(const std::string& folder, Pending* pending, GAsyncReadyCallback done) {
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
  webkit_user_content_filter_store_save(store, pending->identifier.c_str(), pending->rules, nullptr, done, pending);
  g_object_unref(store);
}

// The compiled filter, or null with why not in `failure`.
WebKitUserContentFilter* saved(GObject* store, GAsyncResult* result, std::string& failure) {
  GError* error = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (!filter) {
    failure = error ? error->message : "unknown error";
    g_clear_error(&error);
  }
  return filter;
}

void no_filter(const Pending& pending, const std::string& where, const std::string& failure) {
  HLOG_ERROR(kWebviewLogTarget,
             "the main frame has no document filter: {}: {}; {}: {}; other web sites are decided as their "
             "requests go out",
             pending.store_folder, pending.store_failure, where, failure);
}

void on_saved_privately(GObject* store, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::string failure;
  WebKitUserContentFilter* filter = saved(store, result, failure);
  if (!filter) {
    no_filter(*pending, pending->private_folder, failure);
    return;
  }
  add_filter(pending.get(), filter);
  HLOG_WARN(kWebviewLogTarget, "the main frame's document filter cannot be kept in {}: {}; compiled for this run only",
            pending->store_folder, pending->store_failure);
}

// Where the store folder cannot take the rules, they are compiled into a folder of this process
// alone, removed once they are loaded.
void compile_privately(std::unique_ptr<Pending> pending) {
  std::unique_ptr<char, decltype(&g_free)> folder(
      g_build_filename(g_get_tmp_dir(), "trellis-content-filters-XXXXXX", nullptr), &g_free);
  if (!mkdtemp(folder.get())) {
    no_filter(*pending, g_get_tmp_dir(), g_strerror(errno));
    return;
  }
  pending->private_folder = folder.get();
  Pending* next = pending.release();
  save_into(next->private_folder, next, on_saved_privately);
}

void on_saved(GObject* store, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  if (WebKitUserContentFilter* filter = saved(store, result, pending->store_failure)) {
    add_filter(pending.get(), filter);
    return;
  }
  compile_privately(std::move(pending));  // a full disk, say
}

// Why `folder` cannot keep compiled rules, or nothing: it is made where it is missing, and it
// must be a folder of this user that no one else may write to (whoever can write there can put
// rules that refuse nothing in place of ours) and that this process may write to (WebKit's
// store, failing there, would leave its temporary file behind).
std::string unusable(const std::string& folder) {
  struct stat info {};
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0 || stat(folder.c_str(), &info) != 0) return g_strerror(errno);
  if (info.st_uid != getuid()) return "a folder of another user";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write to it";
  if (access(folder.c_str(), W_OK | X_OK) != 0) return g_strerror(errno);
  return {};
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
  Pending* next = pending.release();
  save_into(next->store_folder, next, on_saved);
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
                              const std::string& rules, std::function<void(bool filtered)> then) {
  auto pending = std::unique_ptr<Pending>(new Pending{WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content)),
                                                      identifier_of(rules), g_bytes_new(rules.data(), rules.size()),
                                                      store_folder, std::move(then), {}, {}});
  // What a folder that others can write to holds is not loaded either. (Compiled from the main
  // loop, so that `then` is never called before this returns.)
  pending->store_failure = unusable(store_folder);
  if (!pending->store_failure.empty()) {
    g_idle_add_once([](gpointer data) { compile_privately(std::unique_ptr<Pending>(static_cast<Pending*>(data))); },
                    pending.release());
    return;
  }
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_folder.c_str());
  Pending* next = pending.release();
  webkit_user_content_filter_store_load(store, next->identifier.c_str(), nullptr, on_loaded, next);
  g_object_unref(store);
}

}  // namespace platform::gtk
