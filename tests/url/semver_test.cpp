// Semantic versions: parsing, printing and the ordering the updater decides with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/util/semver.h"

namespace {

using platform::util::SemVer;

// Checks version parsing, printing and comparison, with emphasis on which version counts as newer.
// Most tests turn text into a value through this helper, which records a failure for text that
// does not parse and then hands back a default version so the test can go on. The refusal test
// calls the parser directly, because there a failure is the expected result.
SemVer v(std::string_view text) {
  auto parsed = SemVer::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
  return parsed.value_or(SemVer{});
}

TEST(SemVerTest, ParsesAndPrints) {
  const SemVer package = v("0.1.0");
  EXPECT_EQ(package.major, 0u);
  EXPECT_EQ(package.minor, 1u);
  EXPECT_EQ(package.patch, 0u);
  EXPECT_EQ(package.pre, "");
  EXPECT_EQ(package.build, "");
  EXPECT_EQ(package.to_string(), "0.1.0");

  // The first hyphen opens the pre-release and the plus sign ends it, so later hyphens stay inside
  // their part. Build metadata keeps its leading zeros, as in "007".
  const SemVer full = v("12.345.6789-rc.1.x-y+build.007.sha-1f");
  EXPECT_EQ(full.major, 12u);
  EXPECT_EQ(full.minor, 345u);
  EXPECT_EQ(full.patch, 6789u);
  EXPECT_EQ(full.pre, "rc.1.x-y");
  EXPECT_EQ(full.build, "build.007.sha-1f");
  EXPECT_EQ(full.to_string(), "12.345.6789-rc.1.x-y+build.007.sha-1f");
  EXPECT_EQ(v("1.0.0+0").to_string(), "1.0.0+0");
  // This is the largest 64-bit value; the refusal list below holds the number one above it.
  EXPECT_EQ(v("18446744073709551615.0.0").major, UINT64_MAX);
}

// "1.0.0-01" fails because a numeric pre-release identifier may not start with zero, a limit that
// build metadata does not have.
TEST(SemVerTest, RefusesMalformedVersions) {
  for (const std::string_view text :
       {"", "1", "1.0", "1.0.", "1..0", "v1.0.0", "01.0.0", "1.00.0", "1.0.00", "1.0.0-",
        "1.0.0+", "1.0.0-a..b", "1.0.0-01", "1.0.0-a+b+c", "1.0.0-é", "1.0.0 ", " 1.0.0",
        "1.0.0.0", "-1.0.0", "1.0.0_x", "18446744073709551616.0.0"}) {
    const auto parsed = SemVer::parse(text);
    EXPECT_FALSE(parsed.has_value()) << text;
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

// The list must stay strictly ascending, as each neighbouring pair is compared in both directions.
// Numeric identifiers compare by value, so beta.2 comes before beta.11.
TEST(SemVerTest, OrdersByPrecedenceThenBuildMetadata) {
  const std::vector<std::string_view> ascending = {
      "0.0.9",         "0.1.0-alpha",   "0.1.0-alpha.1", "0.1.0-alpha.beta", "0.1.0-beta",
      "0.1.0-beta.2",  "0.1.0-beta.11", "0.1.0-rc.1",    "0.1.0",            "0.1.0+1",
      "0.1.0+1.1",     "0.1.0+2",       "0.1.0+10",      "0.1.0+build",      "0.1.1-0",
      "0.1.1",         "0.2.0",         "0.10.0",        "1.0.0",            "10.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
  }
}

TEST(SemVerTest, UpdaterDecisions) {
  const SemVer running = v("0.1.0");
  EXPECT_EQ(v("0.1.0"), running);
  EXPECT_FALSE(v("0.1.0") > running);
  EXPECT_FALSE(v("0.1.0-beta") > running);
  // Build metadata takes part in the ordering here, unlike in plain SemVer precedence, so a
  // rebuild of the same version counts as newer.
  EXPECT_TRUE(v("0.1.0+1") > running);
  EXPECT_TRUE(v("0.1.1") > running);
  // Equal precedence and equal build metadata by value, yet differently written: not equal.
  EXPECT_NE(v("1.0.0+01"), v("1.0.0+1"));
  EXPECT_EQ(v("1.0.0-rc.1+b"), v("1.0.0-rc.1+b"));
}

}  // namespace
