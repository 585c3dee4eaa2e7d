#include "src/commands/open_logs_folder.h"

#include "platform/facilities/opener.h"
#include "platform/log/log.h"
#include "platform/url/utf8.h"
#include "src/lib/log_targets.h"

namespace halvoran {

std::expected<void, std::string> open_logs_folder(platform::AppHandle& app) {
  auto folder = app.app_log_dir();
  if (!folder) return std::unexpected(folder.error());
  // Not created and not tested first: the handler reports what it finds.
  auto opened = app.state<platform::SystemOpener>().open(platform::url::utf8::repair(folder->native()));
  if (!opened) {
    HLOG_WARN(log_targets::commands, "папка логов не открылась: {}", opened.error());
    return std::unexpected(std::string("open failed"));
  }
  return {};
}

}  // namespace halvoran
