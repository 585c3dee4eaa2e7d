#include "platform/url/pattern_canonicalize.h"

#include <fmt/format.h>

#include <vector>

#include "platform/url/host.h"
#include "platform/url/percent_encode.h"
#include "platform/url/url.h"
#include "platform/url/url_path.h"

namespace platform::url::pattern {
namespace {

using Failure = std::unexpected<std::string>;

std::string without_tabs_and_newlines(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

Failure invalid(std::string_view component, std::string_view value) {
  return Failure(fmt::format("invalid {} pattern \"{}\"", component, value));
}

// A path as the URL parser writes it in a hierarchical URL: "." and ".." resolved, path
// characters percent-encoded, "\\" a separator in special URLs. Text that does not start with
// "/" is read behind "/-", which is then taken off again, so that a piece in the middle of a
// path comes out as it would be written there.
std::string hierarchical_path(std::string_view value, bool special) {
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  const std::string text = (leading_slash ? "" : "/-") + without_tabs_and_newlines(value);
  const auto is_separator = [&](char c) { return c == '/' || (special && c == '\\'); };
  std::vector<std::string> path;
  std::string buffer;
  for (std::size_t i = is_separator(text[0]) ? 1 : 0;; ++i) {
    if (i == text.size() || is_separator(text[i])) {
      end_path_segment(path, buffer, i != text.size(), false);
      if (i == text.size()) break;
    } else {
      percent_encode_append(buffer, std::string_view(text).substr(i, 1), EncodeSet::path);
    }
  }
  std::string out;
  for (const std::string& segment : path) out += '/' + segment;
  return leading_slash ? out : out.substr(std::min<std::size_t>(2, out.size()));
}

}  // namespace

Canonical canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  const auto url = Url::parse(std::string(value) + "://dummy.invalid/");
  if (!url) return invalid("protocol", value);
  return url->scheme();
}

Canonical canonicalize_username(std::string_view value) {
  return percent_encode(value, EncodeSet::userinfo);
}

Canonical canonicalize_password(std::string_view value) {
  return percent_encode(value, EncodeSet::userinfo);
}

Canonical canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  // As the URL parser's host state reads it in a special URL: the host ends at "/", "\",
  // "?" or "#"; a ":" outside brackets would start a port, which a host name cannot hold.
  const std::string text = without_tabs_and_newlines(value);
  std::string buffer;
  bool inside_brackets = false;
  for (const char c : text) {
    if (c == ':' && !inside_brackets) return invalid("hostname", value);
    if (c == '/' || c == '\\' || c == '?' || c == '#') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    buffer += c;
  }
  if (buffer.empty()) return invalid("hostname", value);
  auto host = parse_host(buffer, false);
  if (!host) return invalid("hostname", value);
  return host;
}

Canonical canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (const char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return invalid("hostname", value);
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return out;
}

Canonical canonicalize_port(std::string_view value) {
  if (value.empty()) return std::string();
  const std::string text = without_tabs_and_newlines(value);
  uint32_t port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return invalid("port", value);
    port = port * 10 + (c - '0');
    if (port > 65535) return invalid("port", value);
  }
  return std::to_string(port);
}

Canonical canonicalize_pathname(std::string_view value) { return hierarchical_path(value, true); }

Canonical canonicalize_opaque_pathname(std::string_view value) {
  if (value.starts_with('/')) return hierarchical_path(value, false);
  return percent_encode(without_tabs_and_newlines(value), EncodeSet::c0_control);
}

Canonical canonicalize_search(std::string_view value) {
  return percent_encode(without_tabs_and_newlines(value), EncodeSet::special_query);
}

Canonical canonicalize_hash(std::string_view value) {
  return percent_encode(without_tabs_and_newlines(value), EncodeSet::fragment);
}

}  // namespace platform::url::pattern
