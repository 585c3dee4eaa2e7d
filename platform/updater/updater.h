// The updater facility: an UpdaterBuilder filled by the platform (endpoints, public key,
// current version, build target, request and installer settings, log sink), the Updater it
// builds, `check_for_update` (asks the endpoints for a manifest and returns the Update for a
// newer version) and `download_and_run_installer` (downloads the package, verifies its minisign
// signature in memory, writes and starts the installer, then ends the process with code 0; an
// installer that does not start is reported like any other failure, and a failed installation
// leaves no updater folder behind).
// Everything here blocks the calling thread; callers run it on a worker task.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/updater/build_target.h"
#include "platform/updater/error.h"
#include "platform/updater/http_get.h"
#include "platform/updater/installer_command.h"
#include "platform/updater/installer_files.h"
#include "platform/updater/package_buffer.h"
#include "platform/updater/updater_log.h"
#include "platform/url/url.h"
#include "platform/util/semver.h"

namespace platform::updater {

// Bounds on what an update server can make the updater hold or wait for (tests lower them).
struct UpdateLimits {
  size_t manifest_bytes = size_t{1} << 20;                          // a longer body ends the check
  uint64_t package_bytes = uint64_t{512} << 20;                     // a longer package fails
  uint64_t extracted_bytes = uint64_t{1} << 30;                     // what a ZIP package may unpack to
  uint64_t archive_entries = 1024;                                  // entries of a ZIP package
  std::chrono::milliseconds check_time = std::chrono::minutes(3);   // the whole manifest exchange
  std::chrono::milliseconds download_time = std::chrono::hours(1);  // one package download
};

// What travels from the updater into every Update it finds, for the installation.
struct UpdaterSettings {
  std::string pubkey;                      // Base64 of a minisign public key file
  std::vector<Header> headers;             // extra request headers; none by default
  ProxySetting proxy;                      // environment by default
  Timeouts timeouts;                       // connect 30 s, stall 60 s
  UpdateLimits limits;
  InstallMode install_mode = InstallMode::passive;
  std::vector<std::string> installer_args; // extra Windows installer arguments
  std::vector<std::string> program_args;   // this process's command line; [0] is its path
  std::string app_name;                    // the product name, e.g. "Halvoran"
};

struct UpdaterConfig {
  std::vector<url::Url> endpoints;
  std::string current_version;  // e.g. "0.1.0"
  BuildTarget build;            // e.g. {"windows", "x86_64", "msi"}
  UpdaterSettings settings;
  UpdaterLog log;
};

class Updater {
 public:
  const UpdaterConfig& config() const { return config_; }
  const util::SemVer& current_version() const { return current_; }

 private:
  friend class UpdaterBuilder;
  Updater(UpdaterConfig config, util::SemVer current) : config_(std::move(config)), current_(std::move(current)) {}
  UpdaterConfig config_;
  util::SemVer current_;
};

class UpdaterBuilder {
 public:
  explicit UpdaterBuilder(UpdaterConfig config) : config_(std::move(config)) {}

  // Replaces the endpoint list. Refused unless every URL's scheme is "https":
  // "The configured updater endpoint must use a secure protocol like `https`."
  std::expected<void, Error> endpoints(std::vector<url::Url> urls);

  // Fails with "Updater does not have any endpoints set." for an empty list, the https text
  // above, the system's text when the running program's path cannot be read, "Failed to
  // determine updater package extract path." when it has no parent folder, or the version
  // parser's text for a current version that is not a semantic version.
  std::expected<Updater, Error> build() &&;

  const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
};

// A newer version offered by the server, with everything its installation needs.
struct Update {
  std::string version;          // canonical, no leading "v"
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  url::Url download_url;
  std::string signature;        // Base64 of a minisign signature file
  nlohmann::json raw_json;      // the manifest as parsed
  UpdaterSettings settings;
};

// One pass over the endpoints. nullopt: no newer version (or the server answered 204).
std::expected<std::optional<Update>, Error> check_for_update(const Updater& updater);

// Called once per received chunk, in order: this chunk's length and the announced total.
using ChunkCallback = std::function<void(size_t chunk_length, std::optional<uint64_t> total)>;
// Called once after the last chunk, before the signature is checked.
using FinishCallback = std::function<void()>;

// The steps of the hand-over that belong to the platform: `launch` starts the installer (or
// says why it did not start); only when it started do `pre_exit` and then `exit` with 0 follow.
// Tests replace them.
struct InstallHooks {
  std::function<void()> pre_exit;  // clean-up before the exit
  std::function<std::expected<void, std::string>(const InstallerCommand&)> launch = default_launch;
  std::function<void(int)> exit = default_exit;

  static std::expected<void, std::string> default_launch(const InstallerCommand& command);  // spawn_installer
  [[noreturn]] static void default_exit(int code);              // ends the process at once
};

// Downloads, verifies, prepares and launches. Once the installer has started the process ends
// inside (with the default hooks); it returns an Error otherwise (an installer that did not
// start included; an exception of a step, the platform's fatal errors aside, becomes its text),
// or success when `hooks.exit` returned. The updater folder stays only when the installer started.
std::expected<void, Error> download_and_run_installer(const Update& update, const ChunkCallback& on_chunk,
                                                      const FinishCallback& on_finish,
                                                      const InstallHooks& hooks = {});

// The steps of download_and_run_installer, for callers and tests that need them apart.
std::expected<PackageBuffer, Error> download_package(const Update& update, const ChunkCallback& on_chunk,
                                                    const FinishCallback& on_finish);
std::expected<void, Error> verify_package(const Update& update, std::span<const unsigned char> package);
// Writes the verified package into a new updater folder under `temp_root` (its kind decides
// how) and returns the command that starts its installer, with the folder, which is removed
// again unless it is kept. On failure nothing is left under `temp_root`.
struct PreparedInstaller {
  UpdaterFolder folder;
  InstallerCommand command;
};
std::expected<PreparedInstaller, Error> prepare_installer(const Update& update, std::span<const unsigned char> package,
                                                          const std::filesystem::path& temp_root);

}  // namespace platform::updater
