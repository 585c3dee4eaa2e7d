// The embedded local assets: look-up, listing, and streams that decode to their sources.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "config/brotli_decode.h"
#include "config/deployment_values.h"
#include "config/local_assets.h"

namespace halvoran::config {
namespace {

// Binary mode and stream buffer iterators keep each byte, including line ends and white space, as
// the comparisons need. A file that does not open records a failure and yields an empty string, so
// the test carries on.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LocalAssets, ListsThePageThenTheLogo) {
  const auto entries = embedded_local_assets().entries();
  // Stops the test before the indexing below can run past the end of the list.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "/index.html");
  EXPECT_EQ(entries[0].content_type, "text/html");
  EXPECT_EQ(entries[1].path, "/logo.png");
  EXPECT_EQ(entries[1].content_type, "image/png");
}

TEST(LocalAssets, EachStreamDecodesToExactlyItsSource) {
  const struct {
    const char* path;
    std::string source;
  } cases[] = {
      {"/index.html", read_file(HALVORAN_EMBEDDED_PAGE)},
      {"/logo.png", read_file(HALVORAN_SOURCE_DIR "/web/logo.png")},
  };
  // Held in a variable for the whole test because find returns a pointer that is used after the
  // call.
  const LocalAssets assets = embedded_local_assets();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const LocalAsset* entry = assets.find(c.path);
    ASSERT_NE(entry, nullptr);
    // A stored size below the source size shows that the stream really is compressed and not a
    // plain copy.
    EXPECT_LT(entry->stored.size(), c.source.size());
    const auto decoded = assets.decoded(c.path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, c.source);
  }
}

TEST(LocalAssets, LooksUpExactPathsOnly) {
  const LocalAssets assets = embedded_local_assets();
  // Near misses: no leading slash, other case, a trailing slash, a dot segment, a trailing space,
  // the bare root and nothing. Look-up does not normalise and has no index page for "/".
  for (std::string_view path : {"index.html", "/INDEX.html", "/index.html/", "/./index.html",
                                "/logo.png ", "/", ""}) {
    EXPECT_EQ(assets.find(path), nullptr) << path;
    EXPECT_FALSE(assets.decoded(path)) << path;
  }
}

TEST(LocalAssets, DamagedOrMisSizedStreamsDoNotDecode) {
  const LocalAsset& page = embedded_local_assets().entries()[0];
  // The correct size is the control case; without it, the failures below could come from a stream
  // that does not decode at all. The size must match exactly, so one byte less and one byte more
  // both fail.
  EXPECT_TRUE(brotli_decode(page.stored, page.served_size));
  EXPECT_FALSE(brotli_decode(page.stored, page.served_size - 1));
  EXPECT_FALSE(brotli_decode(page.stored, page.served_size + 1));
  // Half a stream paired with the right size must fail as well, not return the part decoded so
  // far.
  EXPECT_FALSE(brotli_decode(page.stored.first(page.stored.size() / 2), page.served_size));
}

TEST(StartPage, IsUtf8WithCrLfLineEndsAndStartsWithTheDoctype) {
  const std::string page = *embedded_local_assets().decoded("/index.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\r\n"));
  EXPECT_TRUE(page.ends_with("</html>\r\n"));
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\n') {
      // The index test stands first, so a newline at position 0 fails without reading page[-1];
      // the carriage return check guards the last byte in the same way.
      ASSERT_TRUE(i > 0 && page[i - 1] == '\r') << "bare LF at " << i;
    }
    if (page[i] == '\r') {
      ASSERT_TRUE(i + 1 < page.size() && page[i + 1] == '\n') << "bare CR at " << i;
    }
  }
}

TEST(StartPage, CarriesTheRemoteOriginOfThisBuild) {
  // Builds the expected page from its source, so the test covers the origin and also that nothing
  // else in the page was changed.
  std::string expected = read_file(HALVORAN_SOURCE_DIR "/web/index.html");
  const std::string_view from = HALVORAN_PAGE_ORIGIN;
  const auto at = expected.find(from);
  ASSERT_NE(at, std::string::npos);
  // The replacement below touches one place, so a second occurrence would leave the old origin in
  // the expected text. The check before this one keeps npos out of replace, which would throw.
  ASSERT_EQ(expected.find(from, at + 1), std::string::npos);
  expected.replace(at, from.size(), deployment::kRemoteOrigin);
  EXPECT_EQ(*embedded_local_assets().decoded("/index.html"), expected);
}

}  // namespace
}  // namespace halvoran::config
