#include "platform/backend/gtk/website_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/backend/gtk/webview_log_target.h"
#include "platform/log/log.h"

namespace platform::gtk {
namespace {

constexpr const char* kCookieFile = "cookies.sqlite";

// Makes `path` an existing file of mode 0600 (the engine's database, and the journals the
// database makes beside it, take that mode).
bool private_file(const char* path) {
  int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool made = fchmod(fd, 0600) == 0;
  close(fd);
  return made;
}

}  // namespace

void keep_cookies(WebKitWebContext* context) {
  // Where the engine puts its website data when it is given no folder.
  std::unique_ptr<char, decltype(&g_free)> folder(g_build_filename(g_get_user_data_dir(), g_get_prgname(), nullptr),
                                                  &g_free);
  std::unique_ptr<char, decltype(&g_free)> file(g_build_filename(folder.get(), kCookieFile, nullptr), &g_free);
  if (g_mkdir_with_parents(folder.get(), 0700) != 0 || chmod(folder.get(), 0700) != 0 || !private_file(file.get())) {
    HLOG_WARN(kWebviewLogTarget, "cookies are kept for this run only: {}: {}", file.get(), std::strerror(errno));
    return;
  }
  WebKitCookieManager* cookies =
      webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context));
  webkit_cookie_manager_set_persistent_storage(cookies, file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace platform::gtk
