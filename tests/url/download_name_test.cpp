// Download file names: what a suggested name becomes, and the numbered names of a taken one.
#include <gtest/gtest.h>

#include <string>

#include "platform/util/download_name.h"

namespace {

using platform::util::download_file_name;
using platform::util::kDownloadNameMaxBytes;
using platform::util::numbered_file_name;

struct NameCase {
  std::string suggested, saved;
};

class DownloadNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(DownloadNameTest, SavesUnder) {
  const NameCase& c = GetParam();
  EXPECT_EQ(download_file_name(c.suggested), c.saved) << c.suggested;
  EXPECT_EQ(download_file_name(c.saved), c.saved) << "a saved name stays as it is";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadNameTest,
    testing::Values(NameCase{"report.csv", "report.csv"}, NameCase{"Звіт за березень.csv", "Звіт за березень.csv"},
                    NameCase{"../../.bashrc", "_.._.bashrc"}, NameCase{"/etc/passwd", "_etc_passwd"},
                    NameCase{"C:\\Users\\x.csv", "C:_Users_x.csv"}, NameCase{".hidden", "hidden"},
                    NameCase{"...", "download"}, NameCase{"..", "download"}, NameCase{"", "download"},
                    NameCase{" . report.csv ", "report.csv"}, NameCase{"a\nb\tc\x7f.csv", "a_b_c_.csv"},
                    NameCase{std::string("a\0b.csv", 7), "a_b.csv"}, NameCase{"a\xc2\x85z", "a_z"},
                    NameCase{"invoice\u202Efdp.exe", "invoice_fdp.exe"}, NameCase{"a\u2066b\u200fc", "a_b_c"},
                    NameCase{"bad\xff\xfe.csv", "bad__.csv"}, NameCase{"cut\xe2\x82.csv", "cut_.csv"},
                    NameCase{"\xed\xa0\x80.txt", "___.txt"}, NameCase{"\xc0\xaf.txt", "__.txt"},
                    NameCase{"trailing dot.", "trailing dot."}, NameCase{"\x01", "_"}));

TEST(DownloadNameTest, ALongNameIsCutBeforeItsExtensionOnACharacterBoundary) {
  std::string letters;  // two bytes each
  for (int i = 0; i < 150; ++i) letters += "ж";
  const struct {
    std::string suggested, saved;
  } cases[] = {
      {std::string(300, 'a') + ".csv", std::string(kDownloadNameMaxBytes - 4, 'a') + ".csv"},
      {std::string(300, 'a'), std::string(kDownloadNameMaxBytes, 'a')},
      {"x" + letters + ".csv", [&] {
         std::string kept = "x";
         for (int i = 0; i < 97; ++i) kept += "ж";  // 195 bytes: the 98th letter would pass 196
         return kept + ".csv";
       }()},
      {std::string(100, 'a') + "." + std::string(150, 'b'), std::string(100, 'a') + "." + std::string(99, 'b')},
      {std::string(195, 'a') + "     " + std::string(10, 'b') + ".csv", std::string(195, 'a') + ".csv"},
  };
  for (const auto& c : cases) {
    const std::string saved = download_file_name(c.suggested);
    EXPECT_EQ(saved, c.saved);
    EXPECT_LE(saved.size(), kDownloadNameMaxBytes);
  }
}

TEST(DownloadNameTest, ATakenNameIsNumberedBeforeItsExtension) {
  const struct {
    std::string name;
    unsigned number;
    std::string numbered;
  } cases[] = {
      {"report.csv", 0, "report.csv"},        {"report.csv", 1, "report (1).csv"},
      {"report.csv", 2, "report (2).csv"},    {"archive.tar.gz", 3, "archive.tar (3).gz"},
      {"README", 1, "README (1)"},            {"a.b.", 1, "a.b (1)."},
      {"звіт.csv", 12, "звіт (12).csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_file_name(c.name, c.number), c.numbered);
}

}  // namespace
