/*
 * Takes an update from its download URL to a running installer: download, signature check,
 * preparation in a new temporary folder, launch, then exit of this program. On this path the
 * package stays in memory until its signature has been verified, so nothing is written to disk or
 * unpacked before that. Each stage returns std::expected, and the first failure ends the sequence
 * with an Error. The prepared folder and the launch command travel in one object, so the folder is
 * removed if the launch fails and kept once the installer has started.
 */
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "platform/core/fatal.h"
#include "platform/updater/http_reason.h"
#include "platform/updater/installer_files.h"
#include "platform/updater/installer_launch.h"
#include "platform/updater/minisign_verify.h"
#include "platform/updater/package_kind.h"
#include "platform/updater/updater.h"
#include "platform/updater/zip_extract.h"
#include "platform/url/utf8.h"

namespace platform::updater {
namespace {

HttpOptions download_request(const UpdaterSettings& settings) {
  HttpOptions options;
  options.headers = settings.headers;
  // Added only when has_header finds no Accept in whatever letter case, so a configured one wins.
  if (!has_header(options.headers, "Accept")) options.headers.emplace_back("Accept", "application/octet-stream");
  options.proxy = settings.proxy;
  options.timeouts = settings.timeouts;
  options.time_limit = settings.limits.download_time;
  options.protocols = "http,https";  // the package is checked by its signature
  options.lenient_length = true;     // a Content-Length that is no number only means no total
  return options;
}

std::optional<std::string> system_root() {
  const char* value = std::getenv("SYSTEMROOT");
  // A value that repair would change counts as unset; msi_installer_command then falls back to the
  // bare name msiexec.exe.
  if (!value || url::utf8::repair(value) != value) return std::nullopt;  // not valid text
  return std::string(value);
}

// std::unexpected<Error> converts to std::expected<T, Error> whatever T is, so functions with
// different results can share this helper.
std::unexpected<Error> fail(std::string text) { return std::unexpected(Error{std::move(text)}); }

}  // namespace

std::expected<void, std::string> InstallHooks::default_launch(const InstallerCommand& command) {
  return spawn_installer(command);
}

void InstallHooks::default_exit(int code) { end_process(code); }

std::expected<PackageBuffer, Error> download_package(const Update& update, const ChunkCallback& on_chunk,
                                                    const FinishCallback& on_finish) {
  const uint64_t maximum = update.settings.limits.package_bytes;
  PackageBuffer package;
  std::optional<uint64_t> total;
  long status = 0;
  bool too_large = false;
  bool out_of_memory = false;
  auto result = http_get(
      update.download_url.href(), download_request(update.settings),
      [&](const ResponseHead& head) {
        status = head.status;
        total = head.content_length;
        // Returning false makes http_get skip the body yet still return a head, so the reason has
        // to be read from status and too_large after the call.
        if (status < 200 || status > 299) return false;
        too_large = total && *total > maximum;
        if (too_large) return false;
        // Comes after the limit check, so an announced length beyond the maximum does not size the
        // buffer.
        if (total) {
          try {
            package.reserve(static_cast<size_t>(*total));
          } catch (const std::bad_alloc&) {
            // the buffer grows as the data comes instead
          }
        }
        return true;
      },
      [&](std::string_view chunk) {
        // The subtraction cannot wrap, because a chunk that would pass the maximum is refused
        // before it is appended. With a maximum of 100 and 90 bytes held, a chunk of 10 is taken
        // and one of 11 refused. This also bounds responses that announce no length.
        too_large = chunk.size() > maximum - package.size();
        if (too_large) return false;
        if (on_chunk) on_chunk(chunk.size(), total);
        try {
          package.append(chunk);
        } catch (const std::bad_alloc&) {
          out_of_memory = true;
          return false;
        }
        return true;
      });
  // Both flags are tested before result.head, where a refused chunk shows only as the generic
  // kChunkRefused text and a refused head even shows as success.
  if (too_large) return fail(fmt::format("the update package is larger than {} bytes", maximum));
  if (out_of_memory) return fail("not enough memory for the update package");
  if (!result.head) return fail(result.head.error());
  if (status < 200 || status > 299) {
    return fail(fmt::format("Download request failed with status: `{} {}`", status, http_reason_phrase(status)));
  }
  // Signals the end of the download only; the signature has not been checked at this point.
  if (on_finish) on_finish();
  return package;
}

std::expected<void, Error> verify_package(const Update& update, std::span<const unsigned char> package) {
  auto ok = verify_minisign(update.settings.pubkey, update.signature, package);
  if (!ok) return fail(ok.error());
  return {};
}

std::expected<PreparedInstaller, Error> prepare_installer(const Update& update, std::span<const unsigned char> package,
                                                          const std::filesystem::path& temp_root) {
  // Determined before the folder is created, so an unknown format leaves nothing on disk.
  const auto kind = package_kind(package);
  if (!kind) return fail("invalid updater binary format");

  auto created = create_updater_folder(temp_root, update.settings.app_name, update.version);
  if (!created) return fail(created.error());
  UpdaterFolder folder(std::move(*created));  // removed on every return below but the last

  const UpdaterSettings& s = update.settings;
  std::filesystem::path installer;
  // For a zip this is replaced by the kind of the file found inside, which decides between msiexec
  // and a direct start.
  PackageKind installer_kind = *kind;
  if (*kind == PackageKind::zip) {
    const ExtractLimits limits{.total_bytes = s.limits.extracted_bytes, .entries = s.limits.archive_entries};
    if (auto ok = extract_zip(package, folder.path(), limits); !ok) return fail(ok.error());
    auto found = find_installer(folder.path());
    if (!found) return fail("binary for the current target not found in the archive");
    installer = found->path;
    installer_kind = found->kind;
  } else {
    installer = folder.path() / installer_file_name(s.app_name, update.version, *kind);
    if (auto ok = write_new_file(installer, package); !ok) return fail(ok.error());
  }

  auto command =
      installer_kind == PackageKind::msi
          ? msi_installer_command(installer.string(), s.install_mode, s.program_args, s.installer_args, system_root())
          : exe_installer_command(installer.string(), s.install_mode, s.program_args, s.installer_args);
  return PreparedInstaller{std::move(folder), std::move(command)};
}

namespace {

std::expected<void, Error> install(const Update& update, const ChunkCallback& on_chunk, const FinishCallback& on_finish,
                                   const InstallHooks& hooks) {
  auto package = download_package(update, on_chunk, on_finish);
  if (!package) return std::unexpected(package.error());
  // Must stay ahead of prepare_installer, which writes or unpacks the bytes it is given without
  // checking the signature itself.
  if (auto ok = verify_package(update, package->bytes()); !ok) return ok;
  auto prepared = prepare_installer(update, package->bytes(), user_temp_folder());
  if (!prepared) return std::unexpected(prepared.error());

  // An installer that did not start is a failed installation: the program stays, with its
  // clean-up not yet done, and the folder goes.
  if (auto launched = hooks.launch(prepared->command); !launched) return fail(launched.error());
  // The started installer still needs its files, so the folder has to outlive this function. Doing
  // this before the hooks keeps it even if pre_exit throws.
  prepared->folder.keep();
  if (hooks.pre_exit) hooks.pre_exit();
  if (hooks.exit) hooks.exit(0);
  // Reached only when the exit hook is empty or returns.
  return {};
}

}  // namespace

std::expected<void, Error> download_and_run_installer(const Update& update, const ChunkCallback& on_chunk,
                                                      const FinishCallback& on_finish, const InstallHooks& hooks) {
  // Exceptions become an Error here, so callers have one failure path. Unwinding also destroys a
  // prepared folder that has not been marked as kept.
  try {
    return install(update, on_chunk, on_finish, hooks);
  } catch (const FatalError&) {
    throw;  // the platform's own fatal errors end the task as they always do
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace platform::updater
