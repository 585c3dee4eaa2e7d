// settings.json as the user's disk holds it: reading it from a file never crashes and gives the
// record the strict reader gives (or the defaults); a text the reader accepts is JSON that
// nlohmann reads to the same seven values; the written form of the record reads back to it.
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "src/settings/settings_codec.h"
#include "src/settings/settings_store.h"
#include "tests/fuzz/fuzz_support.h"

using namespace halvoran;

namespace {

const fuzz::TempFolder folder("settings");

std::filesystem::path settings_file() { return folder.path() / "settings.json"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const std::optional<DesktopSettings> read = parse_settings_text(text);
  {
    std::ofstream(settings_file(), std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(size));
  }
  fuzz::check(load_settings_file(settings_file()) == read.value_or(DesktopSettings{}), "the file gives the text's record");
  if (!read) return 0;

  fuzz::check(parse_settings_text(settings_file_text(*read)) == read, "the written form reads back");
  // Escapes may name lone surrogates, which the JSON grammar allows and nlohmann refuses.
  if (text.find("\\u") != std::string_view::npos) return 0;
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(text);
  } catch (const nlohmann::json::out_of_range&) {
    return 0;  // a number beyond a double, which the grammar allows too
  } catch (const nlohmann::json::parse_error&) {
    fuzz::check(false, "an accepted text is JSON");
  }
  const DesktopSettings defaults;
  for (size_t index = 0; index < kSettingKeys.size(); ++index) {
    const std::string key(kSettingKeys[index]);
    const nlohmann::json* given = nullptr;
    if (json.is_array() && index < json.size()) given = &json[index];
    if (json.is_object() && json.contains(key)) given = &json[key];
    const bool value = *setting_field(*read, key);
    fuzz::check(given ? *given == value : value == *setting_field(defaults, key),
                "each field holds its JSON value or the default");
  }
  return 0;
}
