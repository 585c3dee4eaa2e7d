// The URL Pattern compiler on any constructor string and any origin text, and the test of a URL
// against what compiles (pattern NUL URL): no crash, a compiled pattern keeps its source, and a
// refused one is refused with the compiler's own text, naming the pattern and the fault.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "platform/url/url_pattern.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz = halvoran::fuzz;

using platform::url::Url;
using platform::url::UrlPattern;

namespace {

// "invalid URL pattern "<source>": <detail>", the detail one of the compiler's own.
void check_refusal(const std::expected<UrlPattern, std::string>& pattern, std::string_view source) {
  if (pattern) return;
  const std::string prefix = "invalid URL pattern \"" + std::string(source) + "\": ";
  const std::string& text = pattern.error();
  fuzz::check(text.starts_with(prefix), "a refusal names the pattern");
  const std::string_view detail = std::string_view(text).substr(std::min(prefix.size(), text.size()));
  constexpr std::array<std::string_view, 9> kDetails{
      "invalid pattern syntax at offset ",  "unexpected token in pattern at offset ",
      "duplicate group name \"",            "invalid regular expression \"",
      "invalid protocol pattern \"",        "invalid hostname pattern \"",
      "invalid port pattern \"",            "a relative pattern needs a base URL",
      "an origin needs a protocol"};
  fuzz::check(std::any_of(kDetails.begin(), kDetails.end(),
                          [&](std::string_view known) { return detail.starts_with(known); }),
              "a refusal gives one of the compiler's details");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 2);
  const std::string_view source = parts[0];
  const auto url = parts.size() == 2 ? Url::parse(parts[1]) : Url::parse("https://app.halvoran.com/stations/a?x=1#f");
  for (const auto& pattern : {UrlPattern::parse(source), UrlPattern::compile_origin(source)}) {
    check_refusal(pattern, source);
    if (!pattern) continue;
    fuzz::check(pattern->source() == source, "the pattern keeps its text");
    if (url) (void)pattern->test(*url);
  }
  return 0;
}
