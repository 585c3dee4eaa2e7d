/*
 * Writes an icon's PNG under a name that carries this process's pid, after clearing out what dead
 * processes left behind. The pid in the name is all that ties a file to its writer, so cleanup
 * parses it back out and probes that process. Cleanup failures are passed over, while a failed
 * stem or write is returned as error text.
 */
#include "platform/backend/gtk/tray_image_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "platform/backend/gtk/instance_socket.h"
#include "platform/backend/gtk/png_file.h"
#include "platform/core/exit_files.h"

namespace platform::gtk {
namespace {

// The process that wrote a file named "<prefix><pid>-…", if the name is one.
std::optional<pid_t> writer_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // With "412-a.png" left, parsing stops at '-' and gives 412; "412.png" is refused. Zero and
  // negative numbers must not pass, since kill() takes them as process groups.
  if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') return std::nullopt;
  return pid;
}

// Removes the images in `folder` whose writers are gone: regular files of this user only.
void remove_stale_images(const std::filesystem::path& folder, std::string_view prefix) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const auto pid = writer_of(name, prefix);
    if (!pid || !name.ends_with(".png") || *pid == getpid()) continue;
    // Signal 0 only probes. EPERM means the process exists under another user, so only ESRCH lets
    // the file go.
    if (kill(*pid, 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid()) {
      unlink(entry.path().c_str());
    }
  }
}

}  // namespace

std::expected<std::filesystem::path, std::string> write_tray_image(Paths& paths, std::string_view app_id,
                                                                   std::string_view icon_id,
                                                                   const RgbaImage& image) {
  auto stem = instance_file_stem(paths, app_id);
  if (!stem) return std::unexpected(stem.error());
  const std::string prefix = stem->filename().string() + "-tray-";
  remove_stale_images(stem->parent_path(), prefix);
  std::filesystem::path file =
      stem->parent_path() / fmt::format("{}{}-{}.png", prefix, getpid(), file_name_key(icon_id));
  // Registered before the write, so that an exit midway already covers the path.
  remove_at_exit(file);
  if (auto written = write_png_file(file, image); !written) {
    remove_exit_file(file);
    return std::unexpected(written.error());
  }
  return file;
}

}  // namespace platform::gtk
