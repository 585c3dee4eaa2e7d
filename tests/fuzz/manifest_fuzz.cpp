// The road of an update response body as a check takes it: its Content-Length read, the body
// gathered piece by piece under the check's cap (and once more under a small cap, so that both
// refusals, by the announced length and by the bytes that came, are reached), then read once
// into a manifest, or failing with the text the check logs or ends with. An input that begins
// with "Content-Length:" carries that header's value up to its first line end; the rest is the
// body, cut into pieces whose size the input's length decides. No crash on any body; a length is
// read only from digits; a body is refused exactly when its length or its bytes pass the cap,
// never holding more; a failure has its text (a body that is not JSON the decoding text, any
// other the line "failed to deserialize update response: {}" the check would log); a manifest
// read came from a JSON body that a JSON library reads to the same value, has a package wherever
// it has no platforms, and a version that prints and reads back unchanged; choosing the package
// for this build never crashes either.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/updater/capped_body.h"
#include "platform/updater/http_get.h"
#include "platform/updater/manifest.h"
#include "platform/updater/updater.h"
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

constexpr std::string_view kLengthHeader = "Content-Length:";

// The length a Content-Length value gives, checked against its digits.
std::optional<uint64_t> announced_length(std::string_view value) {
  const auto length = parse_content_length(value);
  if (length) {
    const size_t first = value.find_first_of("0123456789");
    const size_t last = value.find_last_of("0123456789");
    fuzz::check(first != std::string_view::npos, "a length has digits");
    const std::string_view digits = value.substr(first, last - first + 1);
    fuzz::check(digits.find_first_not_of("0123456789") == std::string_view::npos &&
                    value.substr(0, first).find_first_not_of(" \t") == std::string_view::npos &&
                    value.substr(last + 1).find_first_not_of(" \t\r\n") == std::string_view::npos,
                "a length is digits between blanks");
    const size_t significant = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    fuzz::check(fmt::format("{}", *length) == digits.substr(significant), "the length is the digits' number");
  }
  return length;
}

// The body gathered under `cap` as the check gathers it; nothing when it was refused.
std::optional<std::string> gather(std::optional<uint64_t> length, std::string_view body, size_t cap) {
  CappedBody capped(cap);
  const size_t piece = 1 + body.size() % 61;
  bool taken = capped.expect(length);
  for (size_t at = 0; taken && at < body.size(); at += piece) taken = capped.append(body.substr(at, piece));
  fuzz::check(capped.text().size() <= cap, "never more than the cap held");
  fuzz::check(taken == !capped.too_long(), "a refusal is remembered");
  const bool over = (length && *length > cap) || body.size() > cap;
  fuzz::check(capped.too_long() == over, "refused exactly when the length or the bytes pass the cap");
  if (!taken) {
    fuzz::check(capped.too_long_text() == fmt::format("the update response is longer than {} bytes", cap),
                "the refusal's text");
    return std::nullopt;
  }
  fuzz::check(capped.text() == body, "the body arrives whole");
  return capped.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  std::optional<uint64_t> length;
  if (input.starts_with(kLengthHeader)) {
    const size_t end = std::min(input.find('\n'), input.size());
    length = announced_length(input.substr(kLengthHeader.size(), end - kLengthHeader.size()));
    input.remove_prefix(std::min(end + 1, input.size()));
  }
  gather(length, input, 64);
  const auto gathered = gather(length, input, platform::updater::UpdateLimits{}.manifest_bytes);
  if (!gathered) return 0;
  const std::string_view body = *gathered;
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
