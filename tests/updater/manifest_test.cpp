// The update manifest reader, the choice of the package for this build and of "newer", the
// endpoint template variables and the platform keys.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/updater/build_target.h"
#include "platform/updater/endpoint_template.h"
#include "platform/updater/manifest.h"

namespace {

using namespace platform::updater;

// Gives the keys windows-x86_64-msi and windows-x86_64, in that order, which the expected results
// below depend on.
const BuildTarget kWindows{"windows", "x86_64", "msi"};

// "null", "<version> <url> <signature>", or "error: <text>".
std::string evaluate(const std::string& body, const std::string& current = "0.1.0") {
  // Reading comes first and covers the whole body, so a malformed manifest is reported as such
  // before any platform is looked up or version compared.
  auto response = read_update_response(body);
  if (!response) return "error: " + response.error().text;
  const Manifest& manifest = response->manifest;
  // The parsed current version is dereferenced unchecked, so callers must pass a valid one, as the
  // default is.
  auto package = offered_package(manifest, *platform::util::SemVer::parse(current), platform_keys(kWindows));
  if (!package) return "error: " + package.error();
  // Two layers are told apart here: an error means that no usable package was found, an empty
  // value that the manifest's version is not newer.
  if (!*package) return "null";
  // The version is printed from its parsed form, so v0.1.1 in the body comes out as 0.1.1.
  return manifest.version.to_string() + " " + (*package)->url.href() + " " + (*package)->signature;
}

// A bare object member without outer braces, so that a case can splice it in after a comma and add
// the closing brace itself.
const std::string kBoth =
    R"("platforms":{"windows-x86_64":{"url":"https://d.example/plain.zip","signature":"S1"},)"
    R"("windows-x86_64-msi":{"url":"https://d.example/msi.zip","signature":"S2"}})";
// One case cuts the first 13 characters, exactly "platforms":{ with its quotation marks, to put
// another entry in front. What remains still carries the brace that closes the platforms object,
// so the opening text must keep that length.
const std::string kPlain = R"("platforms":{"windows-x86_64":{"url":"https://d.example/plain.zip","signature":"S1"}})";

// The name is only printed when a case fails; expected uses the three forms that evaluate returns.
struct Case {
  const char* name;
  std::string body;
  std::string expected;
};

// The lookup of a platform entry comes before the version comparison: a manifest without a
// matching entry gives the fallback error even when its version equals the current one. Build
// metadata counts in the comparison, unlike in SemVer precedence, so 0.1.0+1 is offered to 0.1.0,
// while 0.1.0-beta is not.
TEST(Manifest, CasesOfTheExchange) {
  // The message names the keys in the order they were tried, the one with the installer kind
  // first.
  const std::string fallback =
      "error: None of the fallback platforms `[\"windows-x86_64-msi\", \"windows-x86_64\"]` were found in the "
      "response `platforms` object";
  // This entry is complete, so the manifest reads without error and the failure comes from the
  // lookup alone.
  const std::string linux_only = R"("platforms":{"linux-x86_64":{"url":"https://d.example/l","signature":"L"}})";
  // "name" is another spelling of "version", so having both is a duplicate, and a field that was
  // null the first time still counts as seen. Repeated keys inside platforms are no error; the
  // last one wins. Entries of other platforms are checked too, so a broken linux entry fails a
  // windows lookup. In the array form the version is first, platforms fourth, url fifth and
  // signature sixth, and null has to fill the unused places. Faults are reported in document
  // order, so a bad version wins over a later duplicate.
  const Case cases[] = {
      {"both keys: the installer kind wins", R"({"version":"0.1.1",)" + kBoth + "}", "0.1.1 https://d.example/msi.zip S2"},
      {"os-arch key only", R"({"version":"0.1.1",)" + kPlain + "}", "0.1.1 https://d.example/plain.zip S1"},
      {"equal version", R"({"version":"0.1.0",)" + kBoth + "}", "null"},
      {"older version", R"({"version":"0.0.9",)" + kBoth + "}", "null"},
      {"one v", R"({"version":"v0.1.1",)" + kPlain + "}", "0.1.1 https://d.example/plain.zip S1"},
      {"two v", R"({"version":"vv0.1.1",)" + kPlain + "}", "0.1.1 https://d.example/plain.zip S1"},
      {"pre-release ranks below", R"({"version":"0.1.0-beta",)" + kPlain + "}", "null"},
      {"build metadata ranks above", R"({"version":"0.1.0+1",)" + kPlain + "}", "0.1.0+1 https://d.example/plain.zip S1"},
      {"canonical form", R"({"version":"v1.2.3-rc.1+b.7",)" + kPlain + "}", "1.2.3-rc.1+b.7 https://d.example/plain.zip S1"},
      {"no entry, newer", R"({"version":"0.1.1",)" + linux_only + "}", fallback},
      {"no entry, not newer", R"({"version":"0.1.0",)" + linux_only + "}", fallback},
      {"name for version", R"({"name":"0.1.1",)" + kPlain + "}", "0.1.1 https://d.example/plain.zip S1"},
      {"name and version", R"({"name":"0.1.1","version":"0.1.1",)" + kPlain + "}", "error: duplicate field `version`"},
      {"version twice", R"({"version":"0.1.1","version":"0.1.2",)" + kPlain + "}", "error: duplicate field `version`"},
      {"notes twice, null first", R"({"version":"0.1.1","notes":null,"notes":"x",)" + kPlain + "}",
       "error: duplicate field `notes`"},
      {"platforms twice", R"({"version":"0.1.1",)" + kPlain + "," + kPlain + "}", "error: duplicate field `platforms`"},
      {"missing version", "{" + kPlain + "}", "error: missing field `version`"},
      {"top-level pair", R"({"version":"0.1.1","url":"https://d.example/all.zip","signature":"T"})",
       "0.1.1 https://d.example/all.zip T"},
      {"platforms null: top-level pair", R"({"version":"0.1.1","platforms":null,"url":"https://d.example/a","signature":"T"})",
       "0.1.1 https://d.example/a T"},
      {"no platforms, no url", R"({"version":"0.1.1","signature":"T"})",
       "error: the `url` field was not set on the updater response"},
      {"no platforms, url null", R"({"version":"0.1.1","url":null,"signature":"T"})",
       "error: the `url` field was not set on the updater response"},
      {"no platforms, no signature", R"({"version":"0.1.1","url":"https://d.example/a"})",
       "error: the `signature` field was not set on the updater response"},
      {"platforms win over the top-level pair",
       R"({"version":"0.1.1","url":"https://d.example/top","signature":"T",)" + kPlain + "}",
       "0.1.1 https://d.example/plain.zip S1"},
      {"entry without url", R"({"version":"0.1.1","platforms":{"windows-x86_64":{"signature":"S"}}})",
       "error: missing field `url`"},
      {"entry without signature", R"({"version":"0.1.1","platforms":{"windows-x86_64":{"url":"https://d.example/a"}}})",
       "error: missing field `signature`"},
      {"entry with url twice",
       R"({"version":"0.1.1","platforms":{"windows-x86_64":{"url":"https://a.example/","url":"https://b.example/","signature":"S"}}})",
       "error: duplicate field `url`"},
      {"a broken entry of another platform",
       R"({"version":"0.1.1","platforms":{"linux-x86_64":{"url":"https://d.example/l"},)" + kPlain.substr(13) + "}",
       "error: missing field `signature`"},
      {"a repeated platform key: the last counts",
       R"({"version":"0.1.1","platforms":{"windows-x86_64":{"url":"https://a.example/","signature":"A"},"windows-x86_64":{"url":"https://b.example/","signature":"B"}}})",
       "0.1.1 https://b.example/ B"},
      {"pub_date RFC 3339", R"({"version":"0.1.1","pub_date":"2024-05-01T10:00:00.5+02:00",)" + kPlain + "}",
       "0.1.1 https://d.example/plain.zip S1"},
      {"pub_date other text", R"({"version":"0.1.1","pub_date":"2024-05-01 10:00",)" + kPlain + "}",
       "error: invalid RFC 3339 date-time: missing \"T\" between date and time"},
      {"pub_date and notes null", R"({"version":"0.1.1","pub_date":null,"notes":null,)" + kPlain + "}",
       "0.1.1 https://d.example/plain.zip S1"},
      {"unknown keys ignored", R"({"version":"0.1.1","extra":[1,{"a":2}],"notes":"n",)" + kPlain + "}",
       "0.1.1 https://d.example/plain.zip S1"},
      {"array form", R"(["0.1.1","notes",null,null,"https://d.example/a","T"])", "0.1.1 https://d.example/a T"},
      {"array form with entry arrays", R"(["0.1.1",null,null,{"windows-x86_64":["https://d.example/e","E"]},null,null])",
       "0.1.1 https://d.example/e E"},
      {"array form, short", R"(["0.1.1",null,null,null,"https://d.example/a"])",
       "error: invalid length 5, expected an update manifest with 6 elements"},
      {"entry array, long", R"({"version":"0.1.1","platforms":{"windows-x86_64":["https://d.example/e","E",1]}})",
       "error: invalid length 3, expected a platform entry with 2 elements"},
      {"array form, version null", R"([null,null,null,null,"https://d.example/a","T"])",
       "error: invalid type: null, expected a string"},
      {"version a number", R"({"version":5,)" + kPlain + "}", "error: invalid type: a number, expected a string"},
      {"manifest a string", R"("0.1.1")", "error: invalid type: a string, expected an update manifest"},
      {"url not a URL", R"({"version":"0.1.1","platforms":{"windows-x86_64":{"url":"/relative","signature":"S"}}})",
       "error: relative URL without a base"},
      {"first fault in document order", R"({"version":"0.1.1","version":"0.1.2","pub_date":"x"})",
       "error: duplicate field `version`"},
      {"the bad value comes before the duplicate", R"({"version":"x","version":"0.1.2"})",
       "error: " + platform::util::SemVer::parse("x").error()},
  };
  for (const auto& c : cases) EXPECT_EQ(evaluate(c.body), c.expected) << c.name;
}

// These bodies are valid JSON with a version that does not parse. The expected text is taken from
// the parser itself, so a change in its wording does not break the test, but any rewording on the
// way through the reader does.
TEST(Manifest, VersionParserTextIsPassedOn) {
  for (const char* v : {"1.0", "v", "1.0.0.0", "01.0.0"}) {
    const std::string body = std::string(R"({"version":")") + v + "\"," + kPlain + "}";
    // The comparison yields 0 or 1, which is used as the start offset: "v" leaves an empty string
    // and "1.0" stays whole. This mirrors the reader, which drops a leading v before parsing.
    EXPECT_EQ(evaluate(body), "error: " + platform::util::SemVer::parse(std::string(v).substr(v[0] == 'v')).error()) << v;
  }
}

// Only the prefix is compared, because the rest of the text is the JSON parser's own description.
// The empty body and the trailing comma are faults of syntax, and so are told apart from errors
// about fields.
TEST(Manifest, BodyThatIsNotJson) {
  for (const char* body : {"", "{", "<html>", R"({"version":"0.1.1",})"}) {
    EXPECT_TRUE(evaluate(body).starts_with("error: error decoding response body: ")) << body;
  }
}

// Runs the probe as a separate process. It takes the current version and then the platform keys in
// order of preference, reads the manifest from standard input, and ends its output with a newline
// in all three outcomes.
TEST(ManifestProbe, PrintsTheRecordNullOrTheErrorText) {
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's body.
  const auto file = std::filesystem::temp_directory_path() / ("manifest_probe_" + std::to_string(::getpid()));
  const std::pair<std::string, std::string> cases[] = {
      {R"({"version":"v0.2.0",)" + kBoth + "}",
       R"({"version":"0.2.0","url":"https://d.example/msi.zip","signature":"S2"})" "\n"},
      {R"({"version":"0.1.0",)" + kBoth + "}", "null\n"},
      {R"({"name":"0.2.0","version":"0.2.0"})", "error: duplicate field `version`\n"},
  };
  // The inner braces end the stream's life at once, which flushes and closes the file before the
  // shell opens it. Opening it again for the next case truncates the old body.
  for (const auto& [body, expected] : cases) {
    { std::ofstream(file) << body; }
    std::string out;
    // popen hands the line to a shell, which performs the input redirection. Only standard output
    // comes back through the pipe, so the error text is expected there as well.
    FILE* pipe = ::popen((std::string(MANIFEST_PROBE) + " 0.1.0 windows-x86_64-msi windows-x86_64 < " + file.string()).c_str(), "r");
    // Stops the test here, since the reads below need a valid stream.
    ASSERT_NE(pipe, nullptr);
    // The buffer does not limit the output: chunks are appended until a read returns nothing, and
    // only then is the pipe closed.
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    EXPECT_EQ(out, expected);
  }
  std::filesystem::remove(file);
}

// A variable is replaced at each place it occurs, in plain braces or as %7B and %7D. The match is
// exact: lower-case hex digits or blanks inside the braces leave the text untouched. The version
// is percent-encoded on insertion, so 1.0.0+build.1 becomes 1.0.0%2Bbuild.1; a bare plus in a
// query is often decoded as a blank.
TEST(EndpointTemplate, BothSpellingsEverywhere) {
  struct {
    std::string in, version, out;
  } cases[] = {
      {"https://h/{{target}}/{{arch}}/{{bundle_type}}?v={{current_version}}", "0.1.0",
       "https://h/windows/x86_64/msi?v=0.1.0"},
      {"https://h/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bbundle_type%7D%7D/%7B%7Bcurrent_version%7D%7D", "0.1.0",
       "https://h/windows/x86_64/msi/0.1.0"},
      {"https://h/{{target}}-{{target}}", "0.1.0", "https://h/windows-windows"},
      {"https://h/%7b%7btarget%7d%7d", "0.1.0", "https://h/%7b%7btarget%7d%7d"},
      {"https://h/?v={{current_version}}", "1.0.0+build.1", "https://h/?v=1.0.0%2Bbuild.1"},
      {"https://h/{{ target }}", "0.1.0", "https://h/{{ target }}"},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute_endpoint_variables(c.in, c.version, kWindows), c.out) << c.in;
}

TEST(EndpointTemplate, AfterTheUrlParserHasWrittenTheEndpoint) {
  // The parser writes braces of a path percent-encoded and leaves those of a query.
  auto url = platform::url::Url::parse("https://h.example/{{target}}/latest.json?v={{current_version}}");
  // Must stop the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(url.has_value());
  // The parsed text holds %7B%7Btarget%7D%7D in its path and {{current_version}} in its query, so
  // one call has to handle both spellings.
  EXPECT_EQ(substitute_endpoint_variables(url->href(), "0.1.0", kWindows),
            "https://h.example/windows/latest.json?v=0.1.0");
}

// The order carries the preference: the more specific key has to come first for the msi package to
// win over the plain one. With the kind "unknown" that key is left out, so linux-aarch64-unknown
// is never looked up.
TEST(PlatformKeys, InOrderAndWithoutAnUnknownKind) {
  EXPECT_EQ(platform_keys(kWindows), (std::vector<std::string>{"windows-x86_64-msi", "windows-x86_64"}));
  EXPECT_EQ(platform_keys({"linux", "aarch64", "unknown"}), (std::vector<std::string>{"linux-aarch64"}));
}

}  // namespace
