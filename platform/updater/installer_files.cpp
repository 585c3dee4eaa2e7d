#include "platform/updater/installer_files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace platform::updater {
namespace {

constexpr unsigned kMaxTries = 65536;

std::string at_path(int error, const std::filesystem::path& path) {
  return fmt::format("{} at path {}", std::strerror(error), path.string());
}

}  // namespace

std::string random_name_suffix() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(6, ' ');
  for (char& c : out) c = kAlphabet[randombytes_uniform(static_cast<uint32_t>(kAlphabet.size()))];
  return out;
}

std::expected<std::filesystem::path, std::string> create_updater_folder(
    const std::filesystem::path& temp_root, std::string_view product, std::string_view version,
    const std::function<std::string()>& suffix) {
  for (unsigned attempt = 0; attempt < kMaxTries; ++attempt) {
    const auto path = temp_root / fmt::format("{}-{}-updater-{}", product, version, suffix());
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    if (errno != EEXIST) return std::unexpected(at_path(errno, path));
  }
  return std::unexpected(fmt::format("too many temporary files exist at path {}", temp_root.string()));
}

std::string installer_file_name(std::string_view product, std::string_view version, PackageKind kind) {
  return fmt::format("{}-{}-installer.{}", product, version, kind == PackageKind::msi ? "msi" : "exe");
}

std::expected<void, std::string> write_new_file(const std::filesystem::path& path,
                                                std::span<const unsigned char> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  if (fd < 0) return std::unexpected(at_path(errno, path));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(at_path(error, path));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(at_path(errno, path));
  return {};
}

std::optional<FoundInstaller> find_installer(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const auto ext = entry.path().extension().string();
    if (ext == ".exe") return FoundInstaller{entry.path(), PackageKind::exe};
    if (ext == ".msi") return FoundInstaller{entry.path(), PackageKind::msi};
  }
  return std::nullopt;
}

std::filesystem::path user_temp_folder() {
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return std::filesystem::absolute(temp, ec);
}

}  // namespace platform::updater
