// settings.json as the user's disk holds it: reading it from a file never crashes, gives the
// record the strict reader gives (or the defaults) and leaves the file as it was; a save over it
// then writes the record's written form, keeps a text that gave nothing beside it byte for byte
// and leaves no temporary file. The strict reader and a judge of the reading rules on the JSON
// library's event parser agree on every text, refused ones as much as accepted ones, and on each
// field's value; the written form of the record reads back to it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/util/small_file.h"
#include "src/settings/settings_codec.h"
#include "src/settings/settings_store.h"
#include "tests/fuzz/fuzz_support.h"

using namespace halvoran;

namespace {

const fuzz::TempFolder folder("settings");

std::filesystem::path settings_file() { return folder.path() / "settings.json"; }
std::filesystem::path kept_file() { return folder.path() / "settings.json.unreadable"; }

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Files in the folder besides settings.json and the kept copy.
bool only_settings_files() {
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path() != settings_file() && entry.path() != kept_file()) return false;
  }
  return true;
}

// The reading rules beyond JSON's grammar, judged from the parser's events (no tree is built):
// the top value is an object or an array; in the object each field name comes once with a
// boolean; the array holds at most seven booleans.
class RulesJudge final : public nlohmann::json_sax<nlohmann::json> {
 public:
  DesktopSettings record;
  bool broken = false;
  std::optional<int> json_error;  // the JSON library's error id when it refused the text

  bool null() override { return other_value(); }
  bool boolean(bool value) override {
    if (depth_ != 1) return depth_ > 1 || fail();
    if (object_) {
      if (field_) *field_ = value;
      field_ = nullptr;
      return true;
    }
    if (index_ == kSettingKeys.size()) return fail();
    *setting_field(record, kSettingKeys[index_++]) = value;
    return true;
  }
  bool number_integer(number_integer_t) override { return other_value(); }
  bool number_unsigned(number_unsigned_t) override { return other_value(); }
  bool number_float(number_float_t, const string_t&) override { return other_value(); }
  bool string(string_t&) override { return other_value(); }
  bool binary(binary_t&) override { return other_value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    field_ = setting_field(record, name);
    if (!field_) return true;
    const auto bit = 1u << static_cast<unsigned>(field_ - &record.autostart);
    if (seen_ & bit) return fail();
    seen_ |= bit;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
    json_error = e.id;
    return false;
  }

 private:
  bool fail() {
    broken = true;
    return false;
  }
  // A value that is no boolean: fine only under a key that names no field.
  bool other_value() {
    if (depth_ == 0 || (depth_ == 1 && (!object_ || field_))) return fail();
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) object_ = object;
    if (depth_ == 1 && (!object_ || field_)) return fail();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  size_t depth_ = 0;
  bool object_ = false;
  bool* field_ = nullptr;  // the field the next value at the top belongs to
  unsigned seen_ = 0;
  size_t index_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const std::optional<DesktopSettings> read = parse_settings_text(text);
  {
    std::ofstream(settings_file(), std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(size));
  }
  // A file over the size limit is not read at all.
  const std::optional<DesktopSettings> loaded = size <= platform::util::kSmallFileLimit ? read : std::nullopt;
  fuzz::check(load_settings_file(settings_file()) == loaded.value_or(DesktopSettings{}), "the file gives the text's record");
  fuzz::check(file_text(settings_file()) == text, "loading leaves the file as it was");
  if (read) fuzz::check(parse_settings_text(settings_file_text(*read)) == read, "the written form reads back");

  // The first change after start-up: the hint flag turned over and saved.
  std::filesystem::remove(kept_file());
  DesktopSettings changed = loaded.value_or(DesktopSettings{});
  changed.first_close_hint_shown = !changed.first_close_hint_shown;
  save_settings_file(settings_file(), changed);
  fuzz::check(file_text(settings_file()) == settings_file_text(changed), "the save writes the record");
  if (!text.empty() && !loaded) {
    fuzz::check(file_text(kept_file()) == text, "a text that gave nothing is kept beside the file");
  } else {
    fuzz::check(!std::filesystem::exists(kept_file()), "a readable or empty file is not kept");
  }
  fuzz::check(only_settings_files(), "no temporary file stays");

  RulesJudge judge;
  const bool parsed = nlohmann::json::sax_parse(text, &judge);
  // Where the grammar allows what the JSON library refuses, the judge cannot say: escapes of
  // lone surrogates, and numbers beyond a double (error 406).
  if (text.find("\\u") != std::string_view::npos || judge.json_error == 406) return 0;
  // The JSON library skips a byte-order mark and ends the text at a NUL byte; the reading rules
  // refuse both.
  const bool accepted = parsed && !judge.broken && !text.starts_with("\xEF\xBB\xBF") &&
                        text.find('\0') == std::string_view::npos;
  fuzz::check(read.has_value() == accepted, "the reader refuses exactly what breaks the reading rules");
  if (read) fuzz::check(*read == judge.record, "each field holds its JSON value or the default");
  return 0;
}
