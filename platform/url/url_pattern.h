// URL Pattern: a compiled pattern over the eight URL components (protocol, username,
// password, hostname, port, pathname, search, hash) and the test of a parsed URL against it.
//   UrlPattern::parse("https://*.example.com/books/:id")   a constructor string, as the
//       URL Pattern standard reads it (no base URL);
//   UrlPattern::compile_origin("https://app.example.com")  an origin text of an access grant:
//       no port means the scheme's default port only; username, password, path, search and
//       hash left open match anything; the text must name its protocol.
// Copies share the immutable compiled data, so a pattern is cheap to copy and safe to test
// from several threads at once.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace platform::url {

class UrlPattern {
 public:
  static std::expected<UrlPattern, std::string> parse(std::string_view constructor_string);
  static std::expected<UrlPattern, std::string> compile_origin(std::string_view origin_text);

  // True when every component of `url` matches.
  bool test(const Url& url) const;

  // The text the pattern was made from, unchanged.
  const std::string& source() const;

  // The normalised pattern string of each component ("https", "*", ":id", "").
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;

 private:
  struct Compiled;
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace platform::url
