// Base64 decoding (exact fault texts, and agreement with coreutils' base64 encoder) and the
// RFC 3339 date-time check.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/util/base64.h"
#include "platform/util/rfc3339.h"
#include "support/test_tools.h"

namespace {

using platform::util::base64_decode;
using platform::util::check_rfc3339;

struct Base64Case {
  std::string input;
  std::string expected;  // decoded bytes, or the fault text
  bool ok;
};

// The numbers in the fault texts are the byte's decimal value and its offset from 0. "QR==" fails
// because R is 17, binary 010001, and its low four bits, which no output byte uses, are not zero;
// J in "QUJ=" is 9 and leaves a 1 in its two unused bits. Length faults count the symbols without
// the padding, so "Q===" reports 1.
TEST(Base64, DecodesOrGivesTheExactFaultText) {
  const Base64Case cases[] = {
      {"", "", true},
      {"QQ==", "A", true},
      {"QUI=", "AB", true},
      {"QUJD", "ABC", true},
      {"+/+/", "\xfb\xff\xbf", true},
      {"QU!D", "Invalid symbol 33, offset 2.", false},
      {"QU D", "Invalid symbol 32, offset 2.", false},
      {"-_==", "Invalid symbol 45, offset 0.", false},
      {"\xc3\xa9QQ", "Invalid symbol 195, offset 0.", false},
      {"QQ==QQ==", "Invalid symbol 61, offset 2.", false},
      {"QQ=A", "Invalid symbol 61, offset 2.", false},
      {"QQ==\n", "Invalid symbol 10, offset 4.", false},
      {"Q", "Invalid input length: 1", false},
      {"QUJDR", "Invalid input length: 5", false},
      {"Q===", "Invalid input length: 1", false},
      {"QR==", "Invalid last symbol 82, offset 1.", false},
      {"QUJ=", "Invalid last symbol 74, offset 2.", false},
      {"QQ", "Invalid padding", false},
      {"QQ=", "Invalid padding", false},
      {"QQ===", "Invalid padding", false},
      {"QUJD=", "Invalid padding", false},
      {"QUI", "Invalid padding", false},
  };
  for (const auto& c : cases) {
    auto got = base64_decode(c.input);
    // An assertion, not an expectation: the next line reads the value or the error, whichever c.ok
    // promises.
    ASSERT_EQ(got.has_value(), c.ok) << c.input;
    EXPECT_EQ(c.ok ? *got : got.error(), c.expected) << c.input;
  }
}

TEST(Base64, DecodesWhatCoreutilsEncodes) {
  const auto file = std::filesystem::temp_directory_path() / ("updater_b64_" + std::to_string(::getpid()));
  // Lengths 0 to 39 cover the three possible remainders of a division by 3, and so each form of
  // padding.
  for (size_t length = 0; length < 40; ++length) {
    std::string bytes;
    // Spreads the bytes over the whole range, also above 127: length 2 gives 14 and 165.
    for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>((i * 151 + length * 7) & 0xFF));
    std::ofstream(file, std::ios::binary) << bytes;
    // -w0 turns off line wrapping and the closing line break, which the decoder refuses, as
    // "QQ==\n" shows above.
    const std::string encoded = halvoran::test::run_command("base64 -w0 " + file.string());
    auto got = base64_decode(encoded);
    ASSERT_TRUE(got.has_value()) << encoded << ": " << got.error();
    EXPECT_EQ(*got, bytes);
  }
  std::filesystem::remove(file);
}

// Leap seconds count in UTC: 20:59:60-03:00 is 23:59:60Z and passes. The year 2000 has a 29
// February because it is divisible by 400.
TEST(Rfc3339, AcceptsDateTimesOfTheStandard) {
  for (const char* text : {"2020-06-22T19:25:57Z", "2020-06-22t19:25:57z", "2020-06-22T19:25:57.123+03:00",
                           "2024-02-29T00:00:00-05:30", "2000-02-29T00:00:00Z", "2016-12-31T23:59:60Z",
                           "2016-12-31T20:59:60-03:00", "0000-01-01T00:00:00.000000001+23:59"}) {
    EXPECT_TRUE(check_rfc3339(text).has_value()) << text;
  }
}

// Near misses of the accepted texts: 1900 is no leap year, second 60 at 19:25 is not the end of a
// UTC day, and an offset needs its colon and an hour below 24.
TEST(Rfc3339, RefusesEverythingElse) {
  for (const char* text : {"", "2020-06-22", "2020-06-22 19:25:57Z", "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
                           "2020-13-01T00:00:00Z", "2020-00-01T00:00:00Z", "2020-04-31T00:00:00Z",
                           "2020-06-22T24:00:00Z", "2020-06-22T19:60:00Z", "2020-06-22T19:25:57",
                           "2020-06-22T19:25:57.Z", "2020-06-22T19:25:57+0300", "2020-06-22T19:25:57+24:00",
                           "2020-06-22T19:25:60Z", "2020-06-22T19:25:57Zjunk", "20-06-22T19:25:57Z",
                           "2020-6-22T19:25:57Z", "Mon, 22 Jun 2020 19:25:57 GMT"}) {
    auto r = check_rfc3339(text);
    ASSERT_FALSE(r.has_value()) << text;
    // Only the start of the message is fixed; what follows may vary.
    EXPECT_TRUE(r.error().starts_with("invalid RFC 3339 date-time: ")) << r.error();
  }
}

}  // namespace
