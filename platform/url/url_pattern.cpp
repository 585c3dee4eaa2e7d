/*
 * Turns a pattern text into one compiled matcher per URL component and tests parsed URLs against
 * them. Both factories split the text, refuse it when it names no protocol, fill the gaps with
 * complete and pass the result to compile_all; compile_origin also widens an empty search, hash or
 * path before that. The outcome sits in one shared constant Compiled, which test and the getters
 * only read.
 */
#include "platform/url/url_pattern.h"

#include <fmt/format.h>

#include <array>

#include "platform/url/pattern_canonicalize.h"
#include "platform/url/pattern_component.h"
#include "platform/url/pattern_constructor.h"

namespace platform::url {

using pattern::ComponentIndex;
using pattern::ComponentTexts;

// Never changed once built, which is what lets copies of a pattern share it across threads without
// a lock.
struct UrlPattern::Compiled {
  std::string source;
  std::array<pattern::Component, pattern::kComponentCount> components;
};

namespace {

using Failure = std::unexpected<std::string>;

Failure pattern_error(std::string_view source, std::string_view detail) {
  return Failure(fmt::format("invalid URL pattern \"{}\": {}", source, detail));
}

// The "{" and "\" cases catch a bracket that opens inside a group or is escaped, as in "{[::1]}".
// The size test keeps h[1] in range.
bool is_hostname_ipv6(std::string_view h) {
  if (h.size() < 2) return false;
  return h[0] == '[' || ((h[0] == '{' || h[0] == '\\') && h[1] == '[');
}

// Drops the delimiters a component may be written with (":" after the protocol, "?" before
// the search, "#" before the hash) and opens every absent component to anything.
void complete(ComponentTexts& texts) {
  auto& protocol = texts[pattern::kProtocol];
  if (protocol && protocol->ends_with(':')) protocol->pop_back();
  auto& search = texts[pattern::kSearch];
  if (search && search->starts_with('?')) search->erase(0, 1);
  auto& hash = texts[pattern::kHash];
  if (hash && hash->starts_with('#')) hash->erase(0, 1);
  // After this loop each text holds a value, which the dereferences below and in compile_all
  // depend on.
  for (auto& text : texts) {
    if (!text) text = "*";
  }
  // Needs the protocol without its colon, so it follows the trimming above. "https" with port
  // "443" gets the empty port, because a parsed URL stores no port when it is the default and
  // port_text then gives "".
  const auto port = default_port(*protocol);
  if (port && *texts[pattern::kPort] == std::to_string(*port)) texts[pattern::kPort] = "";
}

// Compiles the protocol first, because the compiled result decides how the path is read. The first
// component that fails ends the work and its error is returned alone.
std::expected<std::array<pattern::Component, pattern::kComponentCount>, std::string> compile_all(
    const ComponentTexts& texts) {
  using namespace pattern;
  std::array<Component, kComponentCount> out;
  const auto compile = [&](ComponentIndex i, Encoder encode,
                           const Options& options) -> std::expected<void, std::string> {
    // Reads the optional without a check, so complete must have run on `texts` before.
    auto c = Component::compile(*texts[i], encode, options);
    if (!c) return Failure(c.error());
    out[i] = std::move(*c);
    return {};
  };
  if (auto ok = compile(kProtocol, canonicalize_protocol, kDefaultOptions); !ok) {
    return Failure(ok.error());
  }
  // Paths are hierarchical when the protocol pattern admits a special scheme.
  const bool special = matches_special_scheme(out[kProtocol]);
  // Decided from the raw text, since the encoder has to be chosen before the hostname can be
  // compiled.
  const bool ipv6 = is_hostname_ipv6(*texts[kHostname]);
  struct Step {
    ComponentIndex index;
    Encoder encode;
    // Held by reference, so the entries must name option objects that outlive the loop.
    const Options& options;
  };
  // The order settles which error is reported when several components are bad: a faulty username
  // hides a faulty pathname.
  for (const Step& step : {
           Step{kUsername, canonicalize_username, kDefaultOptions},
           Step{kPassword, canonicalize_password, kDefaultOptions},
           Step{kHostname, ipv6 ? canonicalize_ipv6_hostname : canonicalize_hostname,
                kHostnameOptions},
           Step{kPort, canonicalize_port, kDefaultOptions},
           special ? Step{kPathname, canonicalize_pathname, kPathnameOptions}
                   : Step{kPathname, canonicalize_opaque_pathname, kDefaultOptions},
           Step{kSearch, canonicalize_search, kDefaultOptions},
           Step{kHash, canonicalize_hash, kDefaultOptions},
       }) {
    if (auto ok = compile(step.index, step.encode, step.options); !ok) return Failure(ok.error());
  }
  return out;
}

}  // namespace

std::expected<UrlPattern, std::string> UrlPattern::parse(std::string_view constructor_string) {
  auto texts = pattern::parse_constructor_string(constructor_string);
  if (!texts) return pattern_error(constructor_string, texts.error());
  // Has to come before complete, which would turn a missing protocol into "*" and so accept the
  // relative pattern.
  if (!(*texts)[pattern::kProtocol]) {
    return pattern_error(constructor_string, "a relative pattern needs a base URL");
  }
  complete(*texts);
  auto components = compile_all(*texts);
  if (!components) return pattern_error(constructor_string, components.error());
  // Stores the text as it was given, not the completed components, so that source() returns it
  // unchanged.
  return UrlPattern(std::make_shared<const Compiled>(
      Compiled{std::string(constructor_string), std::move(*components)}));
}

std::expected<UrlPattern, std::string> UrlPattern::compile_origin(std::string_view origin_text) {
  auto texts = pattern::parse_constructor_string(origin_text);
  if (!texts) return pattern_error(origin_text, texts.error());
  // A host name without a port has already been given the empty port (default port only).
  auto& t = *texts;
  if (!t[pattern::kProtocol]) return pattern_error(origin_text, "an origin needs a protocol");
  for (const auto i : {pattern::kSearch, pattern::kHash}) {
    // complete opens only absent texts, so empty ones are opened here; left as "", they would
    // match only an empty query or fragment.
    if (!t[i] || t[i]->empty()) t[i] = "*";
  }
  auto& path = t[pattern::kPathname];
  if (!path || path->empty() || *path == "/") path = "*";
  complete(t);
  auto components = compile_all(t);
  if (!components) return pattern_error(origin_text, components.error());
  return UrlPattern(std::make_shared<const Compiled>(
      Compiled{std::string(origin_text), std::move(*components)}));
}

bool UrlPattern::test(const Url& url) const {
  const auto& c = compiled_->components;
  // A component open to anything needs no value, which spares building the path text.
  const auto admits = [&](ComponentIndex i, const auto& value) {
    // `value` runs only when a match is needed. A string it returns by value lives until the end
    // of this full expression, so it outlasts the call to matches.
    return c[i].matches_anything() || c[i].matches(value());
  };
  // The string_view wrappers avoid a copy, as a lambda with a deduced return type would return the
  // string by value. The chain stops at the first component that fails. An absent query or
  // fragment reads as "", the same as an empty one.
  return admits(pattern::kProtocol, [&] { return std::string_view(url.scheme()); }) &&
         admits(pattern::kUsername, [&] { return std::string_view(url.username()); }) &&
         admits(pattern::kPassword, [&] { return std::string_view(url.password()); }) &&
         admits(pattern::kHostname, [&] { return std::string_view(url.host()); }) &&
         admits(pattern::kPort, [&] { return url.port_text(); }) &&
         admits(pattern::kPathname, [&] { return url.path(); }) &&
         admits(pattern::kSearch, [&] { return url.query().value_or(""); }) &&
         admits(pattern::kHash, [&] { return url.fragment().value_or(""); });
}

// This reference and those of the getters below point into the shared data, so they stay valid
// while some copy of the pattern holds it.
const std::string& UrlPattern::source() const { return compiled_->source; }
const std::string& UrlPattern::protocol() const {
  return compiled_->components[pattern::kProtocol].pattern();
}
const std::string& UrlPattern::username() const {
  return compiled_->components[pattern::kUsername].pattern();
}
const std::string& UrlPattern::password() const {
  return compiled_->components[pattern::kPassword].pattern();
}
const std::string& UrlPattern::hostname() const {
  return compiled_->components[pattern::kHostname].pattern();
}
const std::string& UrlPattern::port() const {
  return compiled_->components[pattern::kPort].pattern();
}
const std::string& UrlPattern::pathname() const {
  return compiled_->components[pattern::kPathname].pattern();
}
const std::string& UrlPattern::search() const {
  return compiled_->components[pattern::kSearch].pattern();
}
const std::string& UrlPattern::hash() const {
  return compiled_->components[pattern::kHash].pattern();
}

}  // namespace platform::url
