// Glob patterns for window and webview labels.
#include <gtest/gtest.h>

#include <string>

#include "platform/util/glob.h"

namespace {

using platform::util::GlobPattern;

// Checks a glob matcher by compiling each pattern and comparing its verdict on a label with an
// expected one. Rows of pattern, label and verdict feed one parameterized test, which compiles
// first and matches only if that worked. A separate test covers patterns that must fail to
// compile.
struct GlobCase {
  std::string pattern, label;
  bool match;
};

class GlobMatchTest : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatchTest, MatchesTheWholeLabel) {
  const GlobCase& c = GetParam();
  const auto glob = GlobPattern::compile(c.pattern);
  // The assertion must come first, since the lines below dereference the result; the error text is
  // only evaluated on failure.
  ASSERT_TRUE(glob.has_value()) << glob.error();
  EXPECT_EQ(glob->matches(c.label), c.match) << c.pattern << " / " << c.label;
  EXPECT_EQ(glob->source(), c.pattern);
}

// The less obvious rows fix the syntax: "?" takes a whole character, so it matches the two-byte
// "ж", a "]" placed first in a set is a member, and a backslash is an ordinary character, so "\*"
// matches "\x".
INSTANTIATE_TEST_SUITE_P(
    Table, GlobMatchTest,
    testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
                    GlobCase{"main", "main2", false}, GlobCase{"main", "xmain", false},
                    GlobCase{"main", "", false}, GlobCase{"*", "", true},
                    GlobCase{"*", "anything at all", true}, GlobCase{"main*", "main", true},
                    GlobCase{"main*", "main-2", true}, GlobCase{"*-view", "settings-view", true},
                    GlobCase{"*-view", "settings-view2", false}, GlobCase{"a*b*c", "aXbYbZc", true},
                    GlobCase{"a*b*c", "aXbYbZ", false}, GlobCase{"?", "x", true},
                    GlobCase{"?", "", false}, GlobCase{"?", "xy", false},
                    GlobCase{"?", "ж", true}, GlobCase{"w?n", "win", true},
                    GlobCase{"[abc]x", "bx", true}, GlobCase{"[abc]x", "dx", false},
                    GlobCase{"[a-c]", "b", true}, GlobCase{"[a-c]", "B", false},
                    GlobCase{"[!a-c]", "d", true}, GlobCase{"[!a-c]", "a", false},
                    GlobCase{"[]]", "]", true}, GlobCase{"[!]]", "]", false},
                    GlobCase{"[a-]", "-", true}, GlobCase{"[*?]", "*", true},
                    GlobCase{"[*?]", "x", false}, GlobCase{"\\*", "\\x", true},
                    GlobCase{"окно-*", "окно-1", true}, GlobCase{"**", "x", true}));

// "[]" belongs here because its "]" counts as a set member, leaving nothing to close the set.
TEST(GlobTest, AnUnclosedBracketIsAnError) {
  for (const std::string_view pattern : {"[", "[abc", "[!", "main[", "[]"}) {
    const auto glob = GlobPattern::compile(pattern);
    EXPECT_FALSE(glob.has_value()) << pattern;
    if (!glob) {
      EXPECT_NE(glob.error().find("unclosed bracket"), std::string::npos);
    }
  }
}

}  // namespace
