/*
 * Collects language tags in order of preference, without duplicates; the list may be empty. The
 * lookup is a parameter, so the rules can run on any set of variables.
 */
#include "platform/backend/gtk/preferred_languages.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace platform::gtk {
namespace {

std::optional<std::string> locale_tag(std::string_view locale) {
  // The cut comes first, so "C.UTF-8" is also recognised as "C".
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  std::string tag(locale);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

}  // namespace

std::vector<std::string> preferred_languages(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  std::vector<std::string> tags;
  auto add = [&](std::string_view locale) {
    auto tag = locale_tag(locale);
    if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) tags.push_back(*tag);
  };
  if (auto language = getenv("LANGUAGE")) {
    std::string_view rest(*language);
    // "uk:en_US::uk" gives "uk" and "en-US": the empty entry has no tag and the repeat is dropped.
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = getenv(name); value && !value->empty()) {
      add(*value);
      // The first non-empty variable ends the search even without a tag, so LC_ALL=C hides LANG.
      break;
    }
  }
  return tags;
}

std::vector<std::string> preferred_languages() {
  return preferred_languages([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace platform::gtk
