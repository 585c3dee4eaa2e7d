// The URL Pattern compiler on any constructor string and any origin text, and the test of a URL
// against what compiles (pattern NUL URL): no crash, and a compiled pattern keeps its source.
#include "platform/url/url_pattern.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz = halvoran::fuzz;

using platform::url::Url;
using platform::url::UrlPattern;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 2);
  const std::string_view source = parts[0];
  const auto url = parts.size() == 2 ? Url::parse(parts[1]) : Url::parse("https://app.halvoran.com/stations/a?x=1#f");
  for (const auto& pattern : {UrlPattern::parse(source), UrlPattern::compile_origin(source)}) {
    if (!pattern) continue;
    fuzz::check(pattern->source() == source, "the pattern keeps its text");
    if (url) (void)pattern->test(*url);
  }
  return 0;
}
