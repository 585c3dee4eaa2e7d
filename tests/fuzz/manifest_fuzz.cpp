// The update manifest reader on any response body: no crash; a manifest it reads came from a
// JSON body, has a package wherever it has no platforms, and a version that prints and reads
// back unchanged; choosing the package for this build never crashes either.
#include <string>
#include <vector>

#include "platform/updater/manifest.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz = halvoran::fuzz;

using namespace platform::updater;
using platform::util::SemVer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = fuzz::as_text(data, size);
  const auto manifest = read_manifest(body);
  if (!manifest) return 0;

  fuzz::check(parse_response_json(body).has_value(), "a manifest is JSON");
  fuzz::check(manifest->platforms || (manifest->url && manifest->signature), "a package without platforms");
  const auto version = SemVer::parse(manifest->version.to_string());
  fuzz::check(version && *version == manifest->version && version->to_string() == manifest->version.to_string(),
              "the version prints and reads back");
  static const SemVer current = *SemVer::parse("0.1.0");
  static const std::vector<std::string> keys = {"windows-x86_64-msi", "windows-x86_64", "linux-x86_64"};
  const auto offered = offered_package(*manifest, current, keys);
  if (offered && *offered) {
    fuzz::check((manifest->version <=> current) > 0, "only a newer version is offered");
    const auto url = platform::url::Url::parse((*offered)->url.href());
    fuzz::check(url && url->href() == (*offered)->url.href(), "the package URL reads back");
  }
  return 0;
}
