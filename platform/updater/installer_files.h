// Where an update lands on disk: a new private folder "<product>-<version>-updater-XXXXXX" in
// the user's temporary folder (six random characters from A-Z, a-z, 0-9; a taken name is
// retried, at most 65,536 times, then "too many temporary files exist"), the installer file
// "<product>-<version>-installer.<ext>" written into it, and the ZIP archive's installer
// (the first regular file of the extracted folder, in the order its listing gives the entries,
// whose extension is exactly "exe" or "msi"; files in subfolders do not count). A folder whose
// installation failed is removed again (UpdaterFolder).
// Failures read "<system error text> at path <path>".
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/updater/package_kind.h"

namespace platform::updater {

// Six random characters from A-Z, a-z and 0-9, from the system's random source.
std::string random_name_suffix();

// `suffix` is asked for a new six-character suffix on every try.
std::expected<std::filesystem::path, std::string> create_updater_folder(
    const std::filesystem::path& temp_root, std::string_view product, std::string_view version,
    const std::function<std::string()>& suffix = random_name_suffix);

// An updater folder that is removed with its contents when the owner goes away without
// keeping it (the installer started from it).
class UpdaterFolder {
 public:
  explicit UpdaterFolder(std::filesystem::path path) : path_(std::move(path)) {}
  UpdaterFolder(UpdaterFolder&& other) noexcept
      : path_(std::move(other.path_)), kept_(std::exchange(other.kept_, true)) {}
  UpdaterFolder& operator=(UpdaterFolder&&) = delete;
  ~UpdaterFolder();

  const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

std::string installer_file_name(std::string_view product, std::string_view version, PackageKind kind);

// A file written piece by piece: created (or truncated) for the owner only, closed by close()
// or, without a report, when it goes away.
class NewFile {
 public:
  static std::expected<NewFile, std::string> create(const std::filesystem::path& path);
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile();

  std::expected<void, std::string> write(std::span<const unsigned char> bytes);
  std::expected<void, std::string> close();

 private:
  NewFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

std::expected<void, std::string> write_new_file(const std::filesystem::path& path,
                                                std::span<const unsigned char> bytes);

struct FoundInstaller {
  std::filesystem::path path;
  PackageKind kind;  // exe or msi
};
std::optional<FoundInstaller> find_installer(const std::filesystem::path& folder);

// The user's temporary folder, made absolute.
std::filesystem::path user_temp_folder();

}  // namespace platform::updater
