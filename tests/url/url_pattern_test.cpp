// URL Pattern: the origin texts of the access grants (the remote application origin and the
// development origin) and their completion, errors, and the constructor-string form.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/url/url.h"
#include "platform/url/url_pattern.h"

namespace {

using platform::url::Url;
using platform::url::UrlPattern;

// Checks URL patterns built in two ways: from an origin text, which is widened to admit any path,
// query and fragment, and from a full pattern string, which is matched as written. The table test
// compiles an origin, parses a URL and compares the verdict, while other tests look at the
// completed components and the refused texts. The rest cover use from several threads and very
// long input.
constexpr std::string_view kRemote = "https://app.halvoran.com";
constexpr std::string_view kDevelopment = "http://localhost:3100";

// The origin is only a view, so it must refer to text that outlives the test run, as the two
// constants above do.
struct MatchCase {
  std::string_view origin;
  std::string url;
  bool admitted;
};

class OriginMatchTest : public testing::TestWithParam<MatchCase> {};

// Pattern and URL are both asserted before use, so a row with a URL that does not parse fails
// outright instead of passing as "not admitted".
TEST_P(OriginMatchTest, AdmitsExactlyTheOrigin) {
  const MatchCase& c = GetParam();
  const auto pattern = UrlPattern::compile_origin(c.origin);
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  const auto url = Url::parse(c.url);
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(pattern->test(*url), c.admitted) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    RemoteAndDevelopment, OriginMatchTest,
    testing::Values(
        MatchCase{kRemote, "https://app.halvoran.com", true},
        MatchCase{kRemote, "https://app.halvoran.com/stations/abc?tab=alarms#latest", true},
        MatchCase{kRemote, "https://APP.Halvoran.COM/settings", true},
        MatchCase{kRemote, "https://app.halvoran.com:443/alerts", true},
        MatchCase{kRemote, "https://user:pw@app.halvoran.com/", true},
        MatchCase{kRemote, "https://app.halvoran.com:8443/", false},
        MatchCase{kRemote, "https://app.halvoran.com:80/", false},
        MatchCase{kRemote, "http://app.halvoran.com/", false},
        MatchCase{kRemote, "wss://app.halvoran.com/", false},
        MatchCase{kRemote, "https://evil.example/", false},
        MatchCase{kRemote, "https://app.halvoran.com.evil.example/", false},
        MatchCase{kRemote, "https://sub.app.halvoran.com/", false},
        MatchCase{kRemote, "https://app.halvoran.com./", false},
        MatchCase{kRemote, "http://localhost:3100/", false},
        MatchCase{kDevelopment, "http://localhost:3100", true},
        MatchCase{kDevelopment, "http://localhost:3100/stations/abc?x#y", true},
        MatchCase{kDevelopment, "http://LOCALHOST:03100/", true},
        MatchCase{kDevelopment, "http://localhost:3101/", false},
        MatchCase{kDevelopment, "http://localhost/", false},
        MatchCase{kDevelopment, "https://localhost:3100/", false},
        MatchCase{kDevelopment, "http://127.0.0.1:3100/", false},
        MatchCase{kDevelopment, "http://[::1]:3100/", false},
        MatchCase{kDevelopment, "https://app.halvoran.com/", false}));

// Parts that an origin does not name become "*", except the port.
TEST(UrlPatternTest, CompletesTheOriginComponents) {
  const auto remote = UrlPattern::compile_origin(kRemote);
  ASSERT_TRUE(remote.has_value());
  EXPECT_EQ(remote->protocol(), "https");
  EXPECT_EQ(remote->username(), "*");
  EXPECT_EQ(remote->password(), "*");
  EXPECT_EQ(remote->hostname(), "app.halvoran.com");
  // An empty port stands for the scheme's default, not for any port. That is why the table above
  // admits :443 and rejects :8443 for this origin.
  EXPECT_EQ(remote->port(), "");
  EXPECT_EQ(remote->pathname(), "*");
  EXPECT_EQ(remote->search(), "*");
  EXPECT_EQ(remote->hash(), "*");

  const auto development = UrlPattern::compile_origin(kDevelopment);
  ASSERT_TRUE(development.has_value());
  EXPECT_EQ(development->protocol(), "http");
  EXPECT_EQ(development->hostname(), "localhost");
  EXPECT_EQ(development->port(), "3100");
  EXPECT_EQ(development->pathname(), "*");
}

TEST(UrlPatternTest, OpensEmptyPathSearchAndHash) {
  // "/" and empty components would otherwise admit only the bare origin.
  const auto pattern = UrlPattern::compile_origin("https://Example.com/?#");
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  EXPECT_EQ(pattern->pathname(), "*");
  EXPECT_EQ(pattern->search(), "*");
  EXPECT_EQ(pattern->hash(), "*");
  EXPECT_TRUE(pattern->test(*Url::parse("https://example.com/a/b?c#d")));
  // The source keeps the text exactly as given, while the hostname component checked next is
  // lowercased.
  EXPECT_EQ(pattern->source(), "https://Example.com/?#");
  EXPECT_EQ(pattern->hostname(), "example.com");
}

// Some of these are refused for lacking a scheme, others for a bad host or port: 99999 exceeds the
// limit of 65535. The last two are faults of pattern syntax, an unclosed group and the name "id"
// used twice.
TEST(UrlPatternTest, RefusesTextsThatAreNoOrigin) {
  for (const std::string_view text :
       {"", "app.halvoran.com", "//app.halvoran.com", "/stations", "https://exa mple.com",
        "https://example.com:99999", "https://example.com:8a", "https://example.com/(",
        "https://example.com/:id/:id"}) {
    const auto pattern = UrlPattern::compile_origin(text);
    EXPECT_FALSE(pattern.has_value()) << text;
    if (!pattern) {
      EXPECT_FALSE(pattern.error().empty());
    }
  }
}

TEST(UrlPatternTest, CopiesShareOnePatternAcrossThreads) {
  const auto original = UrlPattern::compile_origin(kRemote);
  ASSERT_TRUE(original.has_value());
  const auto url = *Url::parse("https://app.halvoran.com/stations/abc");
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the vector is never resized while they run, so no
  // lock is needed. The element type matters: vector<bool> packs its bits, and neighbouring writes
  // would then race.
  std::vector<int> admitted(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The pattern is copied into the closure on the main thread, so each thread tests through its
    // own copy, while the URL is shared by reference and only read.
    threads.emplace_back([copy = *original, &url, &admitted, t] {
      for (int i = 0; i < 1000; ++i) admitted[t] += copy.test(url) ? 1 : 0;
    });
  }
  // The counts may be read only after all threads are joined; each must then be 1000, one for
  // every matching round.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(admitted, std::vector<int>(4, 1000));
}

// With two million characters after the prefix, a matcher that recursed once per character would
// need about as many stack frames. Both a match and a mismatch are run.
TEST(UrlPatternTest, LongUrlsMatchWithoutExhaustingTheStack) {
  const auto pattern = UrlPattern::parse("https://example.com/books/*");
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  const std::string path(2'000'000, 'a');
  EXPECT_TRUE(pattern->test(*Url::parse("https://example.com/books/" + path)));
  EXPECT_FALSE(pattern->test(*Url::parse("https://example.com/other/" + path)));
}

// A named group such as ":id" stops at a slash, so "12/x" does not match, and "(\d+)" narrows it
// to digits. Braces followed by "?" make the slash and the id optional together. Without a
// wildcard, the port must agree: a pattern with :8080 rejects a URL on the default port.
TEST(UrlPatternTest, ConstructorStrings) {
  struct Case {
    std::string_view pattern, url;
    bool match;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"https://example.com/books/:id", "https://example.com/books/12", true},
           {"https://example.com/books/:id", "https://example.com/books/12/x", false},
           {"https://example.com/books/:id(\\d+)", "https://example.com/books/ab", false},
           {"https://example.com/books{/:id}?", "https://example.com/books", true},
           {"https://*.example.com/*", "https://api.example.com/x", true},
           {"https://example.com:8080/*", "https://example.com/x", false},
           {"halvoran://stations/:id", "halvoran://stations/abc", true},
           {"mailto:*", "mailto:support@halvoran.com", true},
       }) {
    const auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    EXPECT_EQ(pattern->test(*Url::parse(c.url)), c.match) << c.pattern << " " << c.url;
  }
  EXPECT_FALSE(UrlPattern::parse("/books/:id").has_value());  // no base URL
}

}  // namespace
