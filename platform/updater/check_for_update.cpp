/*
 * Asks the configured endpoints in turn for a release manifest and returns the update it offers,
 * an empty optional when there is none, or an error. A request that fails before any response
 * head, an unsuccessful status, or JSON that does not read as a manifest moves the check on to the
 * next endpoint; an oversized or cut-off body, or one that is not JSON, ends it. The first
 * readable manifest is then matched against the current version and the platform keys.
 */
#include <malloc.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "platform/updater/capped_body.h"
#include "platform/updater/endpoint_template.h"
#include "platform/updater/manifest.h"
#include "platform/updater/updater.h"

namespace platform::updater {
namespace {

HttpOptions manifest_request(const UpdaterSettings& settings) {
  HttpOptions options;
  options.headers = settings.headers;
  // Added only when the settings bring no Accept header of their own, so a configured one wins.
  if (!has_header(options.headers, "Accept")) options.headers.emplace_back("Accept", "application/json");
  options.proxy = settings.proxy;
  options.timeouts = settings.timeouts;
  options.protocols = "https";
  return options;
}

void log_proxy(const UpdaterLog& log, const ProxySetting& proxy) {
  if (proxy.mode == ProxySetting::Mode::url) log(LogLevel::debug, "using proxy {}", proxy.url);
  if (proxy.mode == ProxySetting::Mode::none) log(LogLevel::debug, "disabling proxy");
}

// What is left of a check's time, at least a millisecond (libcurl reads zero as "no limit").
std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline) {
  // The cast drops fractions, so 0.4 ms left becomes 0 and is raised to 1, as is the negative
  // value after the deadline has passed.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(1));
}

// AddressSanitizer replaces glibc's allocator; glibc's trim then walks arenas it never set up.
#if defined(__SANITIZE_ADDRESS__)
#define HALVORAN_GLIBC_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVORAN_GLIBC_HEAP 0
#endif
#endif
#ifndef HALVORAN_GLIBC_HEAP
#define HALVORAN_GLIBC_HEAP 1
#endif

// Gives the memory that a large response body and its tree held back to the system when the
// check ends (glibc keeps freed heap pages otherwise).
struct TrimOnExit {
  ~TrimOnExit() {
#if HALVORAN_GLIBC_HEAP
    ::malloc_trim(0);
#endif
  }
};

}  // namespace

std::expected<std::optional<Update>, Error> check_for_update(const Updater& updater) {
  // Declared first so that it is destroyed last, after the response body and the parsed tree have
  // been freed; trimming earlier would find that memory still in use.
  const TrimOnExit trim;
  const UpdaterConfig& config = updater.config();
  const UpdaterLog& log = config.log;
  const UpdateLimits& limits = config.settings.limits;
  HttpOptions options = manifest_request(config.settings);
  // One deadline covers all endpoints: if 30 s are allowed and the first takes 20 s, the second
  // gets 10 s. The steady clock keeps changes of the system time out of it.
  const auto deadline = std::chrono::steady_clock::now() + limits.check_time;

  // The latest failure that let the check move on; it is returned only if no later endpoint gives
  // a readable manifest.
  std::optional<Error> pending;
  std::optional<ManifestResponse> found;
  for (const auto& endpoint : config.endpoints) {
    const std::string text = substitute_endpoint_variables(endpoint.href(), config.current_version, config.build);
    auto url = url::Url::parse(text);
    if (!url) return std::unexpected(Error{url.error()});

    log(LogLevel::debug, "checking for updates {}", url->href());
    log_proxy(log, options.proxy);
    options.time_limit = remaining(deadline);
    long status = 0;
    CappedBody body(limits.manifest_bytes);
    auto result = http_get(
        url->href(), options,
        [&](const ResponseHead& head) {
          // Kept outside the callback because the code after the request chooses its path by it.
          status = head.status;
          if (status < 200 || status > 299 || status == 204) return false;
          return body.expect(head.content_length);
        },
        [&](std::string_view chunk) { return body.append(chunk); });

    // Tested before the transfer's own result, so that an oversized body is reported as such and
    // not as a broken transfer.
    if (body.too_long()) return std::unexpected(Error{body.too_long_text()});
    if (!result.head) {
      if (result.head_seen) return std::unexpected(Error{result.head.error()});  // body cut off
      log(LogLevel::error, "failed to check for updates: {}", result.head.error());
      pending = Error{result.head.error()};
      continue;
    }
    if (status == 204) {
      log(LogLevel::debug, "update endpoint returned 204 No Content");
      return std::nullopt;
    }
    // `pending` is left alone here: if one endpoint cannot be reached and the next answers 500,
    // the connection error is returned. If every endpoint answers 500, the general message after
    // the loop is used.
    if (status < 200 || status > 299) {
      log(LogLevel::error, "update endpoint did not respond with a successful status code");
      continue;
    }

    if (log.on(LogLevel::debug)) log(LogLevel::debug, "update response: {}", body.text());
    auto response = read_update_response(body.text());
    if (!response) {
      // A body that is not JSON ends the check, while JSON of the wrong shape only rules out this
      // endpoint.
      if (response.error().not_json) return std::unexpected(Error{response.error().text});
      log(LogLevel::error, "failed to deserialize update response: {}", response.error().text);
      pending = Error{response.error().text};
      continue;
    }
    // dump() writes out the whole tree, so the level is tested first to spare that work.
    if (log.on(LogLevel::debug)) log(LogLevel::debug, "parsed release response {}", response->raw.dump());
    // Without this, an earlier endpoint's failure would be returned after the loop in spite of the
    // manifest found here.
    pending.reset();
    found = std::move(*response);
    break;
  }

  if (pending) return std::unexpected(*pending);
  if (!found) return std::unexpected(Error{"Could not fetch a valid release JSON from the remote"});

  const auto keys = platform_keys(config.build);
  if (found->manifest.platforms) {
    for (const auto& key : keys) log(LogLevel::debug, "Searching for updater target '{}' in release data", key);
  }
  auto package = offered_package(found->manifest, updater.current_version(), keys);
  if (!package) return std::unexpected(Error{package.error()});
  // Two layers: the outer one held an error, and an empty inner one means that there is nothing to
  // offer.
  if (!*package) return std::nullopt;

  return Update{
      .version = found->manifest.version.to_string(),
      .current_version = config.current_version,
      .notes = found->manifest.notes,
      .pub_date = found->manifest.pub_date,
      .download_url = std::move((*package)->url),
      .signature = std::move((*package)->signature),
      .raw_json = std::move(found->raw),
      .settings = config.settings,
  };
}

}  // namespace platform::updater
