#include "platform/updater/endpoint_template.h"
#include "platform/updater/manifest.h"
#include "platform/updater/updater.h"

namespace platform::updater {
namespace {

HttpOptions manifest_request(const UpdaterSettings& settings) {
  HttpOptions options;
  options.headers = settings.headers;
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

struct Found {
  Manifest manifest;
  nlohmann::json raw;
};

}  // namespace

std::expected<std::optional<Update>, Error> check_for_update(const Updater& updater) {
  const UpdaterConfig& config = updater.config();
  const UpdaterLog& log = config.log;
  const HttpOptions options = manifest_request(config.settings);

  std::optional<Error> pending;
  std::optional<Found> found;
  for (const auto& endpoint : config.endpoints) {
    const std::string text = substitute_endpoint_variables(endpoint.href(), config.current_version, config.build);
    auto url = url::Url::parse(text);
    if (!url) return std::unexpected(Error{url.error()});

    log(LogLevel::debug, "checking for updates {}", url->href());
    log_proxy(log, options.proxy);
    long status = 0;
    std::string body;
    auto result = http_get(
        url->href(), options,
        [&](const ResponseHead& head) {
          status = head.status;
          return status >= 200 && status <= 299 && status != 204;
        },
        [&](std::string_view chunk) {
          body.append(chunk);
          return true;
        });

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
    if (status < 200 || status > 299) {
      log(LogLevel::error, "update endpoint did not respond with a successful status code");
      continue;
    }

    auto raw = parse_response_json(body);
    if (!raw) return std::unexpected(Error{raw.error()});
    if (log.on(LogLevel::debug)) log(LogLevel::debug, "update response: {}", raw->dump());
    auto manifest = read_manifest(body);
    if (!manifest) {
      log(LogLevel::error, "failed to deserialize update response: {}", manifest.error());
      pending = Error{manifest.error()};
      continue;
    }
    if (log.on(LogLevel::debug)) log(LogLevel::debug, "parsed release response {}", raw->dump());
    pending.reset();
    found = Found{std::move(*manifest), std::move(*raw)};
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
