// The URL parser's failure texts, component getters, origins and serializer, beyond what the
// comparison with Node's URL covers (Node only says "Invalid URL").
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/url/url.h"

namespace {

using platform::url::Url;

// Checks a URL parser from both sides: the exact error text for input it refuses, and the
// components, origin and serialized form for input it accepts. A table drives the failure cases,
// each with an optional base. The remaining tests parse one or a few URLs and read them back
// through the getters, which shows what is normalized and what is kept as written. A last test
// covers the default port lookup.
struct FailureCase {
  std::string input, base, text;
};

class UrlFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(UrlFailureTest, GivesTheFixedText) {
  const FailureCase& c = GetParam();
  // An empty base selects the call without a base, so a row cannot express an empty string as the
  // base itself.
  const auto url = c.base.empty() ? Url::parse(c.input) : Url::parse(c.input, c.base);
  ASSERT_FALSE(url.has_value()) << url->href();
  EXPECT_EQ(url.error(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UrlFailureTest,
    testing::Values(
        FailureCase{"http://", "", "empty host"},
        FailureCase{"https://user:pw@/x", "", "empty host"},
        FailureCase{"http://:80/", "", "empty host"},
        FailureCase{"http://xn--a.com/", "", "invalid international domain name"},
        FailureCase{"http://a\u200Db.com/", "", "invalid international domain name"},
        FailureCase{"http://a\u05D0.com/", "", "invalid international domain name"},
        FailureCase{"http://%C2%AD/", "", "invalid international domain name"},
        FailureCase{"https://example.com:65536/", "", "invalid port number"},
        FailureCase{"https://example.com:8a/", "", "invalid port number"},
        FailureCase{"halvoran://stations:x/abc", "", "invalid port number"},
        FailureCase{"http://1.2.3.4.5/", "", "invalid IPv4 address"},
        FailureCase{"http://0x100000000/", "", "invalid IPv4 address"},
        FailureCase{"http://1.2.3.09/", "", "invalid IPv4 address"},
        FailureCase{"http://a.0x/", "", "invalid IPv4 address"},
        FailureCase{"http://[::1", "", "invalid IPv6 address"},
        FailureCase{"http://[1::2::3]/", "", "invalid IPv6 address"},
        FailureCase{"halvoran://[::1.2.3]/", "", "invalid IPv6 address"},
        FailureCase{"http://a b/", "", "invalid domain character"},
        FailureCase{"http://a%25b/", "", "invalid domain character"},
        FailureCase{"halvoran://a<b/", "", "invalid domain character"},
        FailureCase{"/stations/abc", "", "relative URL without a base"},
        FailureCase{"", "", "relative URL without a base"},
        FailureCase{"x", "not a url", "relative URL without a base"},
        FailureCase{"x", "mailto:support@halvoran.com",
                    "relative URL with a cannot-be-a-base base"}));

TEST(UrlTest, RefusesInputsOfMoreThanFourGigabytes) {
  // A reserved, never touched mapping: the parser must refuse it by its length alone.
  const std::size_t size = std::size_t{UINT32_MAX} + 1;
  // Mapping without reserving memory gives a valid pointer and a length of 4294967296 bytes at
  // almost no cost.
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  const auto url = Url::parse(std::string_view(static_cast<const char*>(p), size));
  // Unmapping comes before the assertions, because a failed ASSERT returns from the test at once
  // and would leave the mapping behind.
  munmap(p, size);
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error(), "URLs more than 4 GB are not supported");
}

// For a scheme that is not special, the scheme is lowercased but the host keeps its capitals, and
// percent escapes stay undecoded in every getter.
TEST(UrlTest, KeepsRawComponents) {
  const auto url =
      Url::parse("HALVORAN://us%20er:p@Stations:99/abc/../%2e%2e/a%20b/x?q=1#f");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "halvoran://us%20er:p@Stations:99/a%20b/x?q=1#f");
  EXPECT_EQ(url->scheme(), "halvoran");
  EXPECT_FALSE(url->is_special());
  EXPECT_EQ(url->username(), "us%20er");
  EXPECT_EQ(url->password(), "p");
  EXPECT_TRUE(url->has_host());
  EXPECT_EQ(url->host(), "Stations");
  EXPECT_EQ(url->port(), 99);
  EXPECT_FALSE(url->has_opaque_path());
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a%20b", "x"}));
  EXPECT_EQ(url->path(), "/a%20b/x");
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "f");
  // Passing true leaves out the fragment.
  EXPECT_EQ(url->serialize(true), "halvoran://us%20er:p@Stations:99/a%20b/x?q=1");
  EXPECT_EQ(url->host_and_port(), "Stations:99");
  EXPECT_EQ(url->port_text(), "99");
}

// An absent query or fragment has no value, whereas one that is present but empty holds an empty
// string. The host getter returns an empty string even when there is no host, so has_host() is
// what tells the two apart.
TEST(UrlTest, OpaquePathsAndAbsentParts) {
  const auto mail = Url::parse("mailto:Support@Halvoran.com");
  ASSERT_TRUE(mail.has_value());
  EXPECT_TRUE(mail->has_opaque_path());
  EXPECT_TRUE(mail->path_segments().empty());
  EXPECT_EQ(mail->path(), "Support@Halvoran.com");
  EXPECT_FALSE(mail->has_host());
  EXPECT_EQ(mail->host(), "");
  EXPECT_FALSE(mail->port().has_value());
  EXPECT_FALSE(mail->query().has_value());
  EXPECT_FALSE(mail->fragment().has_value());

  const auto empty_parts = Url::parse("https://app.halvoran.com:443/?#");
  ASSERT_TRUE(empty_parts.has_value());
  EXPECT_FALSE(empty_parts->port().has_value());
  EXPECT_EQ(empty_parts->query(), "");
  EXPECT_EQ(empty_parts->fragment(), "");
  // search() and hash() give an empty string here rather than a lone "?" or "#", yet href() keeps
  // both marks. The port is gone because 443 is the https default.
  EXPECT_EQ(empty_parts->search(), "");
  EXPECT_EQ(empty_parts->hash(), "");
  EXPECT_EQ(empty_parts->href(), "https://app.halvoran.com/?#");
}

TEST(UrlTest, ResolvesAgainstAParsedBase) {
  const auto base = Url::parse("https://app.halvoran.com/stations/abc?x#y");
  ASSERT_TRUE(base.has_value());
  // The last segment "abc" is dropped first, then ".." removes "stations", which leaves /alerts.
  // The query and fragment of the base are not carried over.
  const auto url = Url::parse("../alerts?n=1", &*base);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://app.halvoran.com/alerts?n=1");
  EXPECT_EQ(*url, *Url::parse("HTTPS://app.halvoran.com:443/alerts?n=1"));
}

// A blob URL takes the origin of the URL inside it, which is "null" when that is a file URL. File
// URLs and schemes that are not special also give "null", default ports are left out and
// international hosts appear in their ASCII form.
TEST(UrlTest, Origins) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://app.halvoran.com:443/stations/x?y#z", "https://app.halvoran.com"},
      {"http://localhost:3100/", "http://localhost:3100"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"https://пример.рф/", "https://xn--e1afmkfd.xn--p1ai"},
      {"ws://example.com:80/", "ws://example.com"},
      {"blob:https://a.example:8443/uuid", "https://a.example:8443"},
      {"blob:file:///x", "null"},
      {"file:///home/user/x", "null"},
      {"halvoran://stations/abc", "null"},
      {"about:blank", "null"},
  };
  for (const auto& [input, origin] : cases) {
    const auto url = Url::parse(input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->origin(), origin) << input;
  }
}

// The lookup is case-sensitive, so a scheme must be lowercased beforehand: "HTTP" yields no port.
// "file" has none either.
TEST(UrlTest, DefaultPorts) {
  using platform::url::default_port;
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_FALSE(default_port("file").has_value());
  EXPECT_FALSE(default_port("halvoran").has_value());
  EXPECT_FALSE(default_port("HTTP").has_value());
}

}  // namespace
