// The settings file's reading rules and written form.
#include "src/settings/settings_codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace halvoran {
namespace {

// Builds a record from the defaults plus one change, as a constant's initializer. The parameter is
// a plain function pointer, so a lambda passed here cannot capture anything.
DesktopSettings with(void (*change)(DesktopSettings&)) {
  DesktopSettings s;
  change(s);
  return s;
}

struct ReadCase {
  const char* name;
  // A std::string rather than a C string, because some cases contain a NUL byte that must reach
  // the parser.
  std::string text;
  std::optional<DesktopSettings> expected;  // nothing: the read fails (the loader then uses defaults)
};

const DesktopSettings kDefaults;
const DesktopSettings kAutostartOnly = with([](DesktopSettings& s) { s.autostart = true; });
const DesktopSettings kNoCloseToTray = with([](DesktopSettings& s) { s.close_to_tray = false; });
const DesktopSettings kAllFlipped = with([](DesktopSettings& s) {
  // Values follow the order in which the fields are declared, from autostart to
  // first_close_hint_shown, and each is the opposite of its default. A reordered or inserted field
  // would silently shift them.
  s = {true, false, false, false, false, true, true};
});

// The explicit length 12 keeps the text after the NUL. Built from the bare literal, the string
// would end after `a` with 8 characters and test an unterminated string instead.
std::string nul_byte_case() { return std::string("{\"x\": \"a\0b\"}", 12); }

// A reader that recursed once per bracket would need 200000 nested calls and could exhaust the
// stack. The field after the nested value must still be read, so giving up at some depth is no
// answer either.
std::string deeply_nested_case() {
  const size_t depth = 200000;
  return "{\"x\": " + std::string(depth, '[') + std::string(depth, ']') + ", \"autostart\": true}";
}

// A known field must be a boolean and appear once; one bad field discards those read before it.
// Unknown keys are skipped and may repeat, but their values must still be well-formed JSON in
// valid UTF-8. Nothing except whitespace may follow the value.
TEST(SettingsCodec, ReadingRules) {
  const ReadCase cases[] = {
      {"empty object", "{}", kDefaults},
      {"empty text", "", std::nullopt},
      {"whitespace only", " \t\r\n", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
      {"invalid UTF-8 in a skipped key's string", "{\"x\": \"\xC3\x28\"}", std::nullopt},
      {"invalid UTF-8 after the value", "{}\n\xFF", std::nullopt},
      {"overlong UTF-8", "{\"x\": \"\xC0\xAF\"}", std::nullopt},
      {"UTF-16 surrogate encoded as UTF-8", "{\"x\": \"\xED\xA0\x80\"}", std::nullopt},
      {"valid UTF-8 in a skipped string", "{\"x\": \"Привет €𝄞\", \"autostart\": true}", kAutostartOnly},
      {"control character in a string", nul_byte_case(), std::nullopt},
      {"autostart only", "{\"autostart\": true}", kAutostartOnly},
      {"escaped key matches", "{\"\\u0061utostart\": true}", kAutostartOnly},
      {"unknown key with nested value skipped",
       "{\"close_to_tray\": false, \"extra\": [1, {\"a\": null, \"a\": \"x\"}]}", kNoCloseToTray},
      {"unknown key may repeat", "{\"x\": 1, \"x\": 2, \"autostart\": true}", kAutostartOnly},
      {"field repeated with the same value", "{\"autostart\": true, \"autostart\": true}", std::nullopt},
      {"field repeated with another value", "{\"autostart\": false, \"autostart\": true}", std::nullopt},
      {"key case differs", "{\"Autostart\": true}", kDefaults},
      {"field as a number", "{\"autostart\": 1}", std::nullopt},
      {"field as a string", "{\"autostart\": \"true\"}", std::nullopt},
      {"field as null", "{\"autostart\": null}", std::nullopt},
      {"field as an array", "{\"autostart\": [true]}", std::nullopt},
      {"field as an object", "{\"autostart\": {}}", std::nullopt},
      {"earlier fields discarded on failure", "{\"close_to_tray\": false, \"autostart\": 0}", std::nullopt},
      {"keys in any order",
       "{\"first_close_hint_shown\": true, \"auto_download_updates\": true, \"auto_check_updates\": false,"
       " \"notification_sound\": false, \"notifications_enabled\": false, \"close_to_tray\": false,"
       " \"autostart\": true}",
       kAllFlipped},
      {"numbers of every form skipped",
       "{\"a\": [0, -0, 12, -3.25, 1e400, 2E-5, 7e+2, 123456789012345678901234567890], \"autostart\": true}",
       kAutostartOnly},
      {"number with a leading zero", "{\"a\": 01}", std::nullopt},
      {"number without digits", "{\"a\": -}", std::nullopt},
      {"number ending in a dot", "{\"a\": 1.}", std::nullopt},
      {"number starting with a dot", "{\"a\": .5}", std::nullopt},
      {"number with an empty exponent", "{\"a\": 1e}", std::nullopt},
      {"escapes in a skipped string", "{\"a\": \"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e9 \\ud800\", \"autostart\": true}",
       kAutostartOnly},
      {"unknown escape", "{\"a\": \"\\x\"}", std::nullopt},
      {"short unicode escape", "{\"a\": \"\\u12\"}", std::nullopt},
      {"unterminated string", "{\"a\": \"abc}", std::nullopt},
      {"skipped literals", "{\"a\": null, \"b\": true, \"c\": {\"d\": false}, \"autostart\": true}", kAutostartOnly},
      {"misspelt literal", "{\"a\": nul}", std::nullopt},
      {"deeply nested skipped value", deeply_nested_case(), kAutostartOnly},
      {"unbalanced skipped value", "{\"a\": [1, {\"b\": 2]}", std::nullopt},
      {"trailing comma in a skipped array", "{\"a\": [1,]}", std::nullopt},
      {"missing colon", "{\"autostart\" true}", std::nullopt},
      {"missing comma", "{\"autostart\": true \"close_to_tray\": false}", std::nullopt},
      {"trailing comma in object", "{\"autostart\": true,}", std::nullopt},
      {"key not a string", "{autostart: true}", std::nullopt},
      {"unterminated object", "{\"autostart\": true", std::nullopt},
      {"comment", "{/* c */}", std::nullopt},
      {"empty array", "[]", kDefaults},
      {"array of one true", "[true]", kAutostartOnly},
      {"array of two", "[false, false]", kNoCloseToTray},
      {"array of seven", "[true, false, false, false, false, true, true]", kAllFlipped},
      {"array of eight", "[true, false, false, false, false, true, true, false]", std::nullopt},
      {"array trailing comma", "[true,]", std::nullopt},
      {"array with a number", "[true, 0]", std::nullopt},
      {"array with null", "[null]", std::nullopt},
      {"array with a nested array", "[[]]", std::nullopt},
      {"trailing line feed and spaces", "{\"autostart\": true}\n  \t\r\n", kAutostartOnly},
      {"leading whitespace", " \n{\"autostart\": true}", kAutostartOnly},
      {"second value after", "{} {}", std::nullopt},
      {"stray character after", "{}x", std::nullopt},
      {"stray NUL after", std::string("{}\0", 3), std::nullopt},
      {"top-level null", "null", std::nullopt},
      {"top-level true", "true", std::nullopt},
      {"top-level number", "42", std::nullopt},
      {"top-level string", "\"autostart\"", std::nullopt},
      {"form feed is not whitespace", "\f{}", std::nullopt},
      {"the written default file", settings_file_text(kDefaults), kDefaults},
      {"the written changed file", settings_file_text(kAllFlipped), kAllFlipped},
  };
  for (const auto& c : cases) {
    // Compares optionals, so a failed read differs from a successful one that yields the defaults.
    // The case name identifies the row, since all rows share this line.
    EXPECT_EQ(parse_settings_text(c.text), c.expected) << c.name;
  }
}

TEST(SettingsCodec, DefaultFileIsExactly211Bytes) {
  // Two spaces of indentation and no line feed after the closing brace; adding one would make 212
  // bytes. Other tests compare saved files with this form byte for byte.
  const std::string expected =
      "{\n"
      "  \"autostart\": false,\n"
      "  \"close_to_tray\": true,\n"
      "  \"notifications_enabled\": true,\n"
      "  \"notification_sound\": true,\n"
      "  \"auto_check_updates\": true,\n"
      "  \"auto_download_updates\": false,\n"
      "  \"first_close_hint_shown\": false\n"
      "}";
  EXPECT_EQ(settings_file_text(DesktopSettings{}), expected);
  EXPECT_EQ(expected.size(), 211u);
}

TEST(SettingsCodec, CompactJsonKeepsDeclaredOrder) {
  // The key order is that of the fields, not alphabetical: close_to_tray comes before
  // auto_check_updates. A JSON type that sorts its keys would fail here.
  EXPECT_EQ(to_json(kAutostartOnly).dump(),
            "{\"autostart\":true,\"close_to_tray\":true,\"notifications_enabled\":true,"
            "\"notification_sound\":true,\"auto_check_updates\":true,\"auto_download_updates\":false,"
            "\"first_close_hint_shown\":false}");
}

TEST(SettingsCodec, FieldByKey) {
  DesktopSettings s;
  // The assertion stops at the first key without a field, so the write through the returned
  // pointer below is not reached with null.
  for (std::string_view key : kSettingKeys) ASSERT_NE(setting_field(s, key), nullptr) << key;
  *setting_field(s, "first_close_hint_shown") = true;
  // The value was written through the pointer, so setting_field gives access to the caller's
  // record and not to a copy.
  EXPECT_TRUE(s.first_close_hint_shown);
  // Keys match exactly: another letter case or an empty key gives null, which callers must check
  // before dereferencing.
  EXPECT_EQ(setting_field(s, "Autostart"), nullptr);
  EXPECT_EQ(setting_field(s, ""), nullptr);
}

}  // namespace
}  // namespace halvoran
