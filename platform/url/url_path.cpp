/*
 * Builds a path one finished segment at a time. end_path_segment sorts the buffer into double dot,
 * single dot or ordinary text, and then shortens the path, leaves it or stores the segment. The
 * caller keeps one vector and one buffer across calls and must end segments in text order, since
 * ".." removes whatever was stored last.
 */
#include "platform/url/url_path.h"

#include <string_view>

namespace platform::url {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Folds only `a`, so `b` must be given in lower case: "%2E" matches "%2e", but not the other way
// round.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

}  // namespace

void shorten_path(std::vector<std::string>& path, bool is_file) {
  // A lone drive such as "C:" survives ".."; only the ":" form is tested because end_path_segment
  // rewrites "C|" when storing it.
  if (is_file && path.size() == 1 && path[0].size() == 2 && is_alpha(path[0][0]) &&
      path[0][1] == ':') {
    return;
  }
  if (!path.empty()) path.pop_back();
}

void end_path_segment(std::vector<std::string>& path, std::string& buffer, bool at_slash,
                      bool is_file) {
  if (is_double_dot(buffer)) {
    shorten_path(path, is_file);
    // A path that ends in dots still names a folder: "a/b/.." goes from [a, b] to [a], then to [a,
    // ""], which keeps the final slash.
    if (!at_slash) path.emplace_back();
  } else if (is_single_dot(buffer)) {
    if (!at_slash) path.emplace_back();
  } else {
    if (is_file && path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
    if (path.capacity() == 0) path.reserve(4);  // most paths are short: one allocation
    path.push_back(std::move(buffer));
  }
  // A moved-from string has no guaranteed content, so this clear is what gives the next segment an
  // empty start.
  buffer.clear();
}

}  // namespace platform::url
