/*
 * Works on slash-separated paths as text alone, without looking at the file system. The functions
 * that take a path apart cut trailing slashes first and answer with an error when the part asked
 * for is not there. join and resolve glue their parts together and leave doubled slashes, "." and
 * ".." to normalize.
 */
#include <filesystem>

#include "platform/core/core_commands.h"

namespace platform::path_commands {

namespace {

// The path without trailing slashes (the root stays "/").
std::string_view trim_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Empty for the root and for an empty path, which the callers turn into their errors; "/a/b/"
// gives "b".
std::string_view last_component(std::string_view path) {
  path = trim_trailing_slashes(path);
  if (path == "/") return {};
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::expected<std::string, std::string> basename(std::string_view path,
                                                 std::optional<std::string_view> ext) {
  std::string_view name = last_component(path);
  if (name.empty()) return std::unexpected(std::string("Couldn't get the basename"));
  // The name must be longer than the suffix, so ".txt" less ".txt" stays whole. No dot is implied:
  // "a.txt" less "txt" gives "a.".
  if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
    name.remove_suffix(ext->size());
  }
  return std::string(name);
}

std::expected<std::string, std::string> dirname(std::string_view path) {
  std::string_view trimmed = trim_trailing_slashes(path);
  auto slash = trimmed.rfind('/');
  if (trimmed == "/" || slash == std::string_view::npos) {
    return std::unexpected(std::string("Couldn't get the parent directory"));
  }
  if (slash == 0) return std::string("/");
  return normalize(trimmed.substr(0, slash));
}

std::expected<std::string, std::string> extname(std::string_view path) {
  std::string_view name = last_component(path);
  auto dot = name.rfind('.');
  // ".profile" and "a." have no extension; "a.tar.gz" has "gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return std::unexpected(std::string("Couldn't get the extension of the file"));
  }
  return std::string(name.substr(dot + 1));
}

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  // lexically_normal keeps a closing slash ("a/b/../" becomes "a/"), which the loop below removes.
  std::string text = std::filesystem::path(path).lexically_normal().generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

std::string join(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& part : paths) {
    if (part.empty()) continue;
    // An absolute part does not start over here: "a" and "/b" give "a/b".
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& paths, std::string_view cwd) {
  std::string resolved(cwd);
  for (const auto& part : paths) {
    if (part.empty()) continue;
    // An absolute part discards what came before it: from "/x", "a" then "/b" gives "/b".
    resolved = is_absolute(part) ? part : resolved + "/" + part;
  }
  return normalize(resolved);
}

}  // namespace platform::path_commands
