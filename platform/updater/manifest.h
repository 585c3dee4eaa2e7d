// The update manifest: reading the server's JSON body into a Manifest with the exact refusal
// texts ("missing field `{}`", "duplicate field `{}`", the `url`/`signature` "was not set"
// texts, the version, date and URL parsers' texts), object or six-element array form, and the
// choice of the package for this build (the fallback-platforms text) and of "newer or not".
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/url/url.h"
#include "platform/util/semver.h"

namespace platform::updater {

struct ReleasePackage {
  url::Url url;
  std::string signature;
};

struct Manifest {
  util::SemVer version;  // leading "v"s removed
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // checked to be RFC 3339
  std::optional<std::map<std::string, ReleasePackage>> platforms;
  std::optional<url::Url> url;          // always set when `platforms` is absent
  std::optional<std::string> signature; // likewise
};

// The body as JSON, or "error decoding response body: " and the JSON parser's text.
std::expected<nlohmann::json, std::string> parse_response_json(std::string_view body);

// Reads a manifest from the body text. Fields are taken in document order and the first
// fault met is reported; unknown keys are ignored; null counts as absent for optional fields.
// A body that is not JSON gives the JSON parser's text.
std::expected<Manifest, std::string> read_manifest(std::string_view body);

// What the manifest offers this build: the package of the first of `platform_keys` that
// `platforms` holds (or the top-level pair), and nullopt when the offered version does not rank
// strictly above `current`. The package is chosen first, so a manifest without an entry for
// this build fails with the fallback-platforms text whether it is newer or not.
std::expected<std::optional<ReleasePackage>, std::string> offered_package(const Manifest& manifest,
                                                                          const util::SemVer& current,
                                                                          std::span<const std::string> platform_keys);

}  // namespace platform::updater
