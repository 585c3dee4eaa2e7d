/*
 * Manages the files an update needs on disk: a private folder with a random name, the installer
 * written into it, and the search for an installer among unpacked files. UpdaterFolder and NewFile
 * each own one resource and release it in their destructors, so an early return leaves neither an
 * open descriptor nor, unless it was kept, a folder behind. Failures come back as text that names
 * the system error and the path.
 */
#include "platform/updater/installer_files.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/util/fd_write.h"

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
  // randombytes_uniform picks each of the 62 characters with equal chance, where a plain remainder
  // of a random byte would favour some.
  for (char& c : out) c = kAlphabet[randombytes_uniform(static_cast<uint32_t>(kAlphabet.size()))];
  return out;
}

std::expected<std::filesystem::path, std::string> create_updater_folder(
    const std::filesystem::path& temp_root, std::string_view product, std::string_view version,
    const std::function<std::string()>& suffix) {
  for (unsigned attempt = 0; attempt < kMaxTries; ++attempt) {
    const auto path = temp_root / fmt::format("{}-{}-updater-{}", product, version, suffix());
    // mkdir fails if the name exists, so success means this call made the folder. Mode 0700 closes
    // it to other users.
    if (::mkdir(path.c_str(), 0700) == 0) return path;
    // Only a taken name is worth another suffix; other errors, such as a missing temp_root, would
    // just repeat.
    if (errno != EEXIST) return std::unexpected(at_path(errno, path));
  }
  return std::unexpected(fmt::format("too many temporary files exist at path {}", temp_root.string()));
}

std::string installer_file_name(std::string_view product, std::string_view version, PackageKind kind) {
  return fmt::format("{}-{}-installer.{}", product, version, kind == PackageKind::msi ? "msi" : "exe");
}

UpdaterFolder::~UpdaterFolder() {
  if (kept_) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);  // best effort: nothing is left to report it to
}

std::expected<NewFile, std::string> NewFile::create(const std::filesystem::path& path) {
  // The owner's execute bit lets the file be started later, and O_CLOEXEC keeps the descriptor
  // from programs this process executes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  if (fd < 0) return std::unexpected(at_path(errno, path));
  return NewFile(fd, path);
}

// Leaves -1 in the source, so just one of the two objects closes the descriptor.
NewFile::NewFile(NewFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> NewFile::write(std::span<const unsigned char> bytes) {
  const auto outcome =
      util::write_all(fd_, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (outcome.error != 0) return std::unexpected(at_path(outcome.error, path_));
  return {};
}

std::expected<void, std::string> NewFile::close() {
  // Cleared before the call, so the destructor does not close the same number again, even if
  // ::close reports an error.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return std::unexpected(at_path(errno, path_));
  return {};
}

std::expected<void, std::string> write_new_file(const std::filesystem::path& path,
                                                std::span<const unsigned char> bytes) {
  auto file = NewFile::create(path);
  if (!file) return std::unexpected(file.error());
  if (auto ok = file->write(bytes); !ok) return ok;
  // Closed explicitly because some write errors surface only here, and the destructor would
  // discard them.
  return file->close();
}

std::optional<FoundInstaller> find_installer(const std::filesystem::path& folder) {
  std::error_code ec;
  // Looks only at the top level and takes the first match in directory order, which is
  // unspecified. Extensions are compared with their case, so Setup.EXE does not match. A folder
  // that cannot be opened gives no entries and so no installer.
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
  // Made absolute so that the installer path built from it does not depend on the working
  // directory.
  return std::filesystem::absolute(temp, ec);
}

}  // namespace platform::updater
