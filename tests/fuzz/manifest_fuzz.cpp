// The road of an update response body as a check takes it: read once into a manifest, or fail
// with the text the check logs or ends with. No crash on any body; a failure has its text (a
// body that is not JSON the decoding text, any other the line "failed to deserialize update
// response: {}" the check would log); a manifest read came from a JSON body that a JSON library
// reads to the same value, has a package wherever it has no platforms, and a version that
// prints and reads back unchanged; choosing the package for this build never crashes either.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/updater/manifest.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz = halvoran::fuzz;

using namespace platform::updater;
using platform::util::SemVer;

namespace {

// What a JSON library makes of the body, or null when it refuses it.
nlohmann::json library_value(std::string_view body) {
  try {
    return nlohmann::json::parse(body);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void check_failure(const ResponseError& error) {
  constexpr std::string_view kDecoding = "error decoding response body: ";
  if (error.not_json) {
    fuzz::check(error.text.starts_with(kDecoding) && error.text.size() > kDecoding.size(), "the decoding text");
    return;
  }
  fuzz::check(!error.text.empty() && !error.text.starts_with(kDecoding), "a reader text");
  const std::string line = fmt::format("failed to deserialize update response: {}", error.text);
  fuzz::check(line.ends_with(error.text), "the check's log line carries the reader's text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = fuzz::as_text(data, size);
  const auto response = read_update_response(body);
  if (!response) {
    check_failure(response.error());
    return 0;
  }
  const Manifest& manifest = response->manifest;

  fuzz::check(response->raw == library_value(body), "the raw manifest is what a JSON library reads");
  fuzz::check(manifest.platforms || (manifest.url && manifest.signature), "a package without platforms");
  const auto version = SemVer::parse(manifest.version.to_string());
  fuzz::check(version && *version == manifest.version && version->to_string() == manifest.version.to_string(),
              "the version prints and reads back");
  static const SemVer current = *SemVer::parse("0.1.0");
  static const std::vector<std::string> keys = {"windows-x86_64-msi", "windows-x86_64", "linux-x86_64"};
  const auto offered = offered_package(manifest, current, keys);
  if (offered && *offered) {
    fuzz::check((manifest.version <=> current) > 0, "only a newer version is offered");
    const auto url = platform::url::Url::parse((*offered)->url.href());
    fuzz::check(url && url->href() == (*offered)->url.href(), "the package URL reads back");
  }
  return 0;
}
