// The WHATWG URL parser on any input, alone or against a base (input NUL base): no crash, an
// href of printable ASCII only, an href that reads back to itself (parse, serialize, parse is
// stable), the API view's query and fragment matching the serialization, and a refusal that
// carries one of the parser's own failure texts.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "platform/url/url.h"
#include "platform/url/url_errors.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz = halvoran::fuzz;

using platform::url::Url;

namespace {

void check_serialization(const Url& url) {
  const std::string& href = url.href();
  fuzz::check(href == url.serialize(), "href is the serialization");
  fuzz::check(std::all_of(href.begin(), href.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }),
              "href is printable ASCII");
  const std::string fragment = url.fragment() ? "#" + *url.fragment() : "";
  fuzz::check(url.serialize(true) + fragment == href, "href without its fragment");
  fuzz::check(url.hash().empty() || href.ends_with(url.hash()), "hash ends href");
  fuzz::check(url.search().empty() || url.serialize(true).ends_with(url.search()), "search ends href without fragment");
  fuzz::check(url.protocol() == url.scheme() + ":" && href.starts_with(url.protocol()), "protocol starts href");
  (void)url.origin();
  (void)url.host_and_port();
  (void)url.pathname();

  const auto again = Url::parse(href);
  fuzz::check(again.has_value(), "href parses again");
  fuzz::check(again->href() == href, "href parses to itself");
}

void check_refusal(const std::expected<Url, std::string>& url) {
  namespace errors = platform::url::errors;
  constexpr std::array<std::string_view, 9> kTexts{
      errors::empty_host,     errors::invalid_domain,           errors::invalid_port,
      errors::invalid_ipv4,   errors::invalid_ipv6,             errors::invalid_domain_character,
      errors::relative_without_base, errors::relative_with_opaque_base, errors::too_long};
  if (url) return;
  fuzz::check(std::find(kTexts.begin(), kTexts.end(), url.error()) != kTexts.end(),
              "a refusal carries one of the parser's texts");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 2);
  if (parts.size() == 1) {
    const auto url = Url::parse(parts[0]);
    check_refusal(url);
    if (url) check_serialization(*url);
    return 0;
  }
  const auto base = Url::parse(parts[1]);
  const auto url = Url::parse(parts[0], parts[1]);
  check_refusal(base);
  check_refusal(url);
  if (!base) {
    fuzz::check(!url && url.error() == base.error(), "a base that does not parse fails the call with its text");
    return 0;
  }
  check_serialization(*base);
  const auto with_parsed_base = Url::parse(parts[0], &*base);
  fuzz::check(url.has_value() == with_parsed_base.has_value(), "both overloads agree");
  if (!url) fuzz::check(url.error() == with_parsed_base.error(), "both overloads refuse with the same text");
  if (url) {
    fuzz::check(url->href() == with_parsed_base->href(), "both overloads agree on href");
    check_serialization(*url);
  }
  return 0;
}
