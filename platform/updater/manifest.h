// The update manifest: reading the server's response body (parsed once; nesting deeper than
// kMaxJsonDepth is refused) into a Manifest with the exact refusal texts ("missing field `{}`",
// "duplicate field `{}`", the `url`/`signature` "was not set" texts, the version, date and URL
// parsers' texts), object or six-element array form, and the choice of the package for this
// build (the fallback-platforms text) and of "newer or not".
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

// Deeper nesting of arrays and objects than this is not read.
inline constexpr size_t kMaxJsonDepth = 128;

struct ManifestResponse {
  Manifest manifest;
  nlohmann::json raw;  // the body as plain JSON (a repeated member: the last one counts)
};

// Why a body gave no manifest. `not_json`: the body is no JSON value the reader takes (a syntax
// error, a number out of range, nesting deeper than kMaxJsonDepth; the text then begins "error
// decoding response body: "); otherwise a JSON value that is no manifest, with the reader's text.
struct ResponseError {
  std::string text;
  bool not_json = false;
};

// Reads the body once. Manifest fields are taken in document order and the first fault met is
// reported; unknown keys are ignored; null counts as absent for optional fields. Every failure,
// whatever the JSON library reports, comes back as a ResponseError.
std::expected<ManifestResponse, ResponseError> read_update_response(std::string_view body);

// What the manifest offers this build: the package of the first of `platform_keys` that
// `platforms` holds (or the top-level pair), and nullopt when the offered version does not rank
// strictly above `current`. The package is chosen first, so a manifest without an entry for
// this build fails with the fallback-platforms text whether it is newer or not.
std::expected<std::optional<ReleasePackage>, std::string> offered_package(const Manifest& manifest,
                                                                          const util::SemVer& current,
                                                                          std::span<const std::string> platform_keys);

}  // namespace platform::updater
