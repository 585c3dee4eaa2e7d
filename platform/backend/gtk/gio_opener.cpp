/*
 * Passes a target to GIO's default handler, first turning a path into a URI, and returns a failure
 * as text.
 */
#include "platform/backend/gtk/gio_opener.h"

#include <string>

#include <gio/gio.h>

namespace platform::gtk {

std::expected<void, std::string> GioOpener::open(std::string_view url_or_path) {
  std::string target(url_or_path);
  std::string uri = target;
  if (!target.empty() && target.front() == '/') {
    GFile* file = g_file_new_for_path(target.c_str());
    char* file_uri = g_file_get_uri(file);
    uri = file_uri;
    g_free(file_uri);
    g_object_unref(file);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // Copied before g_clear_error frees the original.
    std::string message = error ? error->message : "cannot open " + target;
    g_clear_error(&error);
    return std::unexpected(message);
  }
  return {};
}

}  // namespace platform::gtk
