// The user's preferred languages as BCP 47 tags for the web engine, from the locale variables
// LANGUAGE (a colon-separated list), then the first set of LC_ALL, LC_MESSAGES, LANG:
// "uk_UA.UTF-8" → "uk-UA", "sr_RS@latin" → "sr-RS"; "C" and "POSIX" give no tag.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::gtk {

std::vector<std::string> preferred_languages(
    const std::function<std::optional<std::string>(const char*)>& getenv);

// The same for the process's own environment.
std::vector<std::string> preferred_languages();

}  // namespace platform::gtk
