// WHATWG URL: the URL Standard's basic URL parser (with or without a base), its serializer
// and the component getters of the standard's API view. Failures carry short fixed texts
// ("empty host", "invalid port number", "relative URL without a base", ...).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::url {

class Url {
 public:
  // The basic URL parser. `input` is UTF-8; leading/trailing C0 controls and spaces are trimmed
  // and tabs/newlines removed as the standard says.
  static std::expected<Url, std::string> parse(std::string_view input, const Url* base = nullptr);
  static std::expected<Url, std::string> parse(std::string_view input, std::string_view base);

  // The URL serializer (href), with or without the fragment.
  const std::string& href() const { return href_; }
  std::string serialize(bool exclude_fragment = false) const;

  // Raw components as the standard stores them.
  const std::string& scheme() const { return scheme_; }      // lower case, no ':'
  const std::string& username() const { return username_; }  // percent-encoded
  const std::string& password() const { return password_; }
  bool has_host() const { return host_.has_value(); }
  const std::string& host() const;                           // serialized host; "" when none
  std::optional<uint16_t> port() const { return port_; }     // none when default or absent
  bool has_opaque_path() const { return opaque_path_; }
  const std::vector<std::string>& path_segments() const;  // empty for an opaque path
  std::string path() const;                                  // serialized path
  const std::optional<std::string>& query() const { return query_; }       // without '?'
  const std::optional<std::string>& fragment() const { return fragment_; } // without '#'
  bool is_special() const;

  // The API view (as `new URL(...)` shows it in a browser).
  std::string protocol() const;  // "https:"
  std::string host_and_port() const;  // API "host"
  std::string hostname() const;
  std::string port_text() const;      // API "port": "" or digits
  std::string pathname() const;
  std::string search() const;         // "" or "?..."
  std::string hash() const;           // "" or "#..."
  // ASCII serialization of the origin; "null" for opaque origins.
  std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlParser;
  void append_path(std::string& out) const;  // the serialized path, onto `out`
  std::string href_;
  std::string scheme_, username_, password_;
  std::optional<std::string> host_;
  std::optional<uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // for an opaque path: one element holding it
  std::optional<std::string> query_, fragment_;
};

// Default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21), if any.
std::optional<uint16_t> default_port(std::string_view scheme);

}  // namespace platform::url
