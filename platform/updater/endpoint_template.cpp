/*
 * Fills in an update endpoint by running one plain text replacement per table row over the whole
 * URL, with the version percent-encoded beforehand and the build values inserted as they are.
 */
#include "platform/updater/endpoint_template.h"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace platform::updater {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value that contains its own placeholder
  // cannot loop. The placeholder itself must not be empty.
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

std::string encode_version(std::string_view version) {
  std::string out;
  for (const char c : version) {
    const auto b = static_cast<unsigned char>(c);
    // For example, 1.2.0+5 becomes 1.2.0%2B5, since a plus sign in a query is often read as a
    // blank. A percent sign passes unchanged.
    if (b <= 0x1F || b == '+' || b >= 0x7F) {
      out += fmt::format("%{:02X}", b);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string substitute_endpoint_variables(std::string_view url_text, std::string_view current_version,
                                          const BuildTarget& build) {
  const std::string version = encode_version(current_version);
  const std::array<std::pair<std::string_view, std::string_view>, 8> table{{
      {"%7B%7Bcurrent_version%7D%7D", version},
      {"%7B%7Btarget%7D%7D", build.target},
      {"%7B%7Barch%7D%7D", build.arch},
      {"%7B%7Bbundle_type%7D%7D", build.bundle_type},
      {"{{current_version}}", version},
      {"{{target}}", build.target},
      {"{{arch}}", build.arch},
      {"{{bundle_type}}", build.bundle_type},
  }};
  std::string text(url_text);
  for (const auto& [from, to] : table) replace_all(text, from, to);
  return text;
}

}  // namespace platform::updater
