// The updater against a local HTTPS server (127.0.0.1, certificate from a test CA made here and
// trusted through SSL_CERT_FILE): the manifest exchange with its endpoint pass, the builder's
// refusals, the environment's proxies (through a local CONNECT proxy), the limits on the
// manifest body, the package and the time, and the download with its signature made by
// minisign, the installer prepared on disk and the hand-over (pre-exit hook, launch, exit 0).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/updater/installer_launch.h"
#include "platform/updater/manifest.h"
#include "platform/updater/updater.h"
#include "support/connect_proxy.h"
#include "support/https_server.h"
#include "support/minisign_tool.h"
#include "support/test_pki.h"
#include "support/test_tools.h"
#include "support/zip_maker.h"

namespace {

using namespace platform::updater;
using namespace halvoran::test;
using platform::url::Url;

// One log line as the updater wrote it. The writer set in config() appends these to records_, and
// errors() picks out the texts at error level.
struct Record {
  LogLevel level;
  std::string message;
};

// Fixture for the tests that talk to a server. Certificates and signing keys are made once per
// suite and shared through static pointers, while temp_ and records_ belong to a single test. A
// test starts its server with serve(), runs check() or a download against it, and then compares
// the result, the requests the server saw and the logged errors.
class Exchange : public ::testing::Test {
 protected:
  // The folder comes first because the certificates and keys are written into it. GoogleTest runs
  // this for the derived Download suite too, which then gets a new set after the Exchange suite
  // has deleted its own.
  static void SetUpTestSuite() {
    folder_ = new std::filesystem::path(fresh_folder("exchange"));
    pki_ = new TestPki(make_test_pki(*folder_ / "pki"));
    key_ = new MinisignKey(make_minisign_key(*folder_, "k"));
    other_key_ = new MinisignKey(make_minisign_key(*folder_, "other"));
    ::setenv("SSL_CERT_FILE", pki_->ca_cert.c_str(), 1);
    // Proxy settings of the machine that runs the tests would otherwise send the requests
    // elsewhere; only the proxy tests set these variables.
    clear_proxy_variables();
  }
  static void TearDownTestSuite() {
    // folder_ is still needed here to name the tree, so it is deleted last.
    std::filesystem::remove_all(*folder_);
    delete pki_;
    delete key_;
    delete other_key_;
    delete folder_;
  }
  void SetUp() override {
    // Each test gets its own folder as TMPDIR, named after the test. The updater's folders land in
    // it, so updater_folders() sees only those of the running test.
    temp_ = *folder_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(temp_);
    ::setenv("TMPDIR", temp_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }
  static void clear_proxy_variables() {
    for (const char* v : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy",
                          "NO_PROXY", "no_proxy"}) {
      ::unsetenv(v);
    }
  }

  // A server that answers each path from a table; other paths get 404.
  std::unique_ptr<HttpsServer> serve(std::map<std::string, Response> routes, bool other_host = false) {
    // The other certificate is issued for a different host name, so a client that checks names
    // must refuse this server.
    const auto& cert = other_host ? pki_->other_host_cert : pki_->server_cert;
    const auto& key = other_host ? pki_->other_host_key : pki_->server_key;
    // The lambda holds its own copy of the table, so the routes live as long as the server. The
    // look-up takes the whole request target, query included: "/m?x=1" would not find "/m".
    return std::make_unique<HttpsServer>(cert, key, [routes](const Request& r) {
      const auto it = routes.find(r.target);
      return it == routes.end() ? Response{404, "not here"} : it->second;
    });
  }

  // A complete configuration for a Windows MSI build of version 0.1.0. Endpoint texts must be
  // valid URLs, since the parse result is dereferenced unchecked. The build triple makes the
  // updater look for windows-x86_64-msi first and windows-x86_64 second. Tests that need other
  // limits or proxies change the returned copy before building.
  UpdaterConfig config(std::vector<std::string> endpoints) {
    UpdaterConfig c;
    for (const auto& e : endpoints) c.endpoints.push_back(*Url::parse(e));
    c.current_version = "0.1.0";
    c.build = {"windows", "x86_64", "msi"};
    c.settings.pubkey = key_->pubkey_base64;
    c.settings.app_name = "Halvoran";
    // The first entry is the program itself; the installer is handed only the entries after it, as
    // LegacySignedZipWithMsi shows.
    c.settings.program_args = {"/opt/halvoran/halvoran"};
    c.settings.timeouts = {std::chrono::seconds(5), std::chrono::seconds(2)};
    // The writer captures the fixture, so the configuration and an updater built from it must not
    // be used after the test ends. The message is copied because a string_view does not own its
    // text.
    c.log.write = [this](LogLevel level, std::string_view m) { records_.push_back({level, std::string(m)}); };
    return c;
  }
  // Three outcomes come back: an error, an empty optional for no newer version, or the Update. The
  // tests tell the last two apart with a second has_value() or dereference.
  std::expected<std::optional<Update>, Error> check(std::vector<std::string> endpoints) {
    auto updater = UpdaterBuilder(config(std::move(endpoints))).build();
    EXPECT_TRUE(updater.has_value());
    return check_for_update(*updater);
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& r : records_) {
      if (r.level == LogLevel::error) out.push_back(r.message);
    }
    return out;
  }
  // Offers the given URL under the msi key and a different one under the plain windows-x86_64 key,
  // which stands first in the text. A check that took the plain entry, or simply the first one,
  // would show up as the wrong URL and signature.
  static std::string manifest(const std::string& version, const std::string& url, const std::string& sig = "SIG") {
    return R"({"version":")" + version + R"(","notes":"n","pub_date":"2026-01-02T03:04:05Z","platforms":{)"
           R"("windows-x86_64":{"url":"https://other.invalid/plain","signature":"X"},)"
           R"("windows-x86_64-msi":{"url":")" + url + R"(","signature":")" + sig + R"("}}})";
  }

  // Plain pointers, because the objects can be made only inside SetUpTestSuite and must be gone
  // again after TearDownTestSuite.
  static std::filesystem::path* folder_;
  static TestPki* pki_;
  static MinisignKey* key_;
  static MinisignKey* other_key_;
  std::filesystem::path temp_;
  std::vector<Record> records_;
};
std::filesystem::path* Exchange::folder_;
TestPki* Exchange::pki_;
MinisignKey* Exchange::key_;
MinisignKey* Exchange::other_key_;

// Nothing is expected to listen on port 1 of the loopback address, so the connection is refused at
// once and no server counts a request.
const std::string kUnreachable = "https://127.0.0.1:1/latest.json";

// A 204 is a successful check with an empty optional, not an error, and nothing is logged at error
// level. The user agent carries the current version from the configuration.
TEST_F(Exchange, NoContentMeansNoUpdateAndTheRequestIsAsAgreed) {
  auto server = serve({{"/latest.json", Response{204, ""}}});
  auto result = check({server->base_url() + "/latest.json"});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_FALSE(result->has_value());
  const auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers.at("accept"), "application/json");
  EXPECT_EQ(seen[0].headers.at("user-agent"), "halvoran-updater/0.1.0");
  EXPECT_TRUE(errors().empty());
}

// The leading "v" of the manifest's version is dropped in version but stays in raw_json, which
// keeps the manifest as it was received. The settings travel with the Update, so the download can
// use the same public key without the updater.
TEST_F(Exchange, NewerVersionGivesTheUpdateRecord) {
  auto server = serve({{"/latest.json", Response{200, manifest("v0.2.0", "https://d.example/p.zip", "S")}}});
  auto result = check({server->base_url() + "/latest.json"});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  ASSERT_TRUE(result->has_value());
  const Update& u = **result;
  EXPECT_EQ(u.version, "0.2.0");
  EXPECT_EQ(u.current_version, "0.1.0");
  EXPECT_EQ(u.notes, "n");
  EXPECT_EQ(u.pub_date, "2026-01-02T03:04:05Z");
  EXPECT_EQ(u.download_url.href(), "https://d.example/p.zip");
  EXPECT_EQ(u.signature, "S");
  EXPECT_EQ(u.raw_json.at("version"), "v0.2.0");
  EXPECT_EQ(u.settings.pubkey, key_->pubkey_base64);
}

// Versions compare with the running 0.1.0: an equal one and the pre-release 0.1.0-beta are not
// newer, while the build metadata in 0.1.0+1 does make it newer. The later rows are manifests that
// parse as JSON but cannot be used: no signature, a repeated key, and platforms without one that
// fits this build.
TEST_F(Exchange, ManifestCasesOverHttps) {
  struct Case {
    std::string body;
    std::string expected;  // "none", a version, or an error text
  } cases[] = {
      {manifest("0.1.0", "https://d.example/p"), "none"},
      {manifest("0.1.0-beta", "https://d.example/p"), "none"},
      {manifest("0.1.0+1", "https://d.example/p"), "0.1.0+1"},
      {R"({"version":"0.1.1","url":"https://d.example/p"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"0.1.1","version":"0.1.2","url":"https://d.example/p","signature":"S"})", "duplicate field `version`"},
      {R"({"version":"0.1.1","platforms":{"linux-x86_64":{"url":"https://d.example/l","signature":"L"}}})",
       "None of the fallback platforms `[\"windows-x86_64-msi\", \"windows-x86_64\"]` were found in the response "
       "`platforms` object"},
  };
  for (const auto& c : cases) {
    records_.clear();
    auto server = serve({{"/m", Response{200, c.body}}});
    auto result = check({server->base_url() + "/m"});
    // Folds the three outcomes into one string so that a single comparison covers them; the order
    // of the conditions matters, as the optional may be read only when there is no error.
    const std::string got = !result ? result.error().message : !*result ? "none" : (*result)->version;
    EXPECT_EQ(got, c.expected) << c.body;
  }
}

TEST_F(Exchange, UnreadableManifestIsLoggedAndReported) {
  auto server = serve({{"/m", Response{200, R"({"notes":"x"})"}}});
  auto result = check({server->base_url() + "/m"});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "missing field `version`");
  // The log gets a prefix in front of the same text that the caller receives bare.
  EXPECT_EQ(errors(), std::vector<std::string>{"failed to deserialize update response: missing field `version`"});
}

TEST_F(Exchange, UnsuccessfulStatusGivesTheFixedText) {
  // The body is valid JSON in both rounds, so it is the status alone that decides. The caller and
  // the log get two different fixed texts, neither of which names the status.
  for (int status : {404, 500}) {
    records_.clear();
    auto server = serve({{"/m", Response{status, "{}"}}});
    auto result = check({server->base_url() + "/m"});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "Could not fetch a valid release JSON from the remote");
    EXPECT_EQ(errors(), std::vector<std::string>{"update endpoint did not respond with a successful status code"});
  }
}

TEST_F(Exchange, TemplateVariablesInPathAndQuery) {
  auto server = serve({{"/windows/x86_64/latest.json?v=0.1.0&kind=msi", Response{204, ""}}});
  // The variables are filled in whether the braces are written plainly or percent-encoded:
  // %7B%7Barch%7D%7D is {{arch}}. With the build from config() the path becomes
  // /windows/x86_64/latest.json and the query v=0.1.0&kind=msi, the only target the server answers
  // with 204.
  auto result = check({server->base_url() + "/{{target}}/%7B%7Barch%7D%7D/latest.json?v={{current_version}}&kind={{bundle_type}}"});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].target, "/windows/x86_64/latest.json?v=0.1.0&kind=msi");
}

TEST_F(Exchange, CertificateForAnotherHostIsRefused) {
  auto server = serve({{"/m", Response{204, ""}}}, true);
  auto result = check({server->base_url() + "/m"});
  ASSERT_FALSE(result.has_value());
  // Only the host name is looked for, because the rest of the wording comes from the TLS library.
  // The log line is then compared with whatever text the caller got.
  EXPECT_NE(result.error().message.find("localhost"), std::string::npos) << result.error().message;
  EXPECT_EQ(errors(), std::vector<std::string>{"failed to check for updates: " + result.error().message});
}

TEST_F(Exchange, CertificateOfAnUntrustedIssuerIsRefused) {
  auto server = serve({{"/m", Response{204, ""}}});
  ::setenv("SSL_CERT_FILE", key_->public_key.c_str(), 1);  // a trust store without our CA
  // The real CA is put back directly after this call and before the first ASSERT, which would
  // leave the test on failure and let later tests run with the wrong trust store.
  auto result = check({server->base_url() + "/m"});
  ::setenv("SSL_CERT_FILE", pki_->ca_cert.c_str(), 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(errors().size(), 1u);
}

// Shows how a pass over several endpoints ends. An unreachable endpoint, an unsuccessful status or
// an unusable manifest moves on to the next one, and a later update or 204 outweighs such errors.
// If none succeeds, the last transport or manifest error is reported; an unsuccessful status does
// not replace it, and its fixed text appears only when there is no other. A body that is not
// readable JSON, or is cut off, ends the pass at once.
TEST_F(Exchange, EndpointPassAndPendingErrors) {
  // The head promises 100 bytes and none follow, hence the text with 100 bytes remaining that is
  // recognised below.
  Response cut{200, ""};  // a head that announces a body, then the end of the connection
  cut.length = Response::Length::custom;
  cut.custom_length = "100";
  // The two huge numbers are valid JSON grammar but lie outside the range of a double, and /deep
  // opens 300,000 arrays, which a parser that recurses per level could not survive. Paths such as
  // /404 and /500 are left out on purpose of the table: serve() answers both with 404.
  auto server = serve({
      {"/good", Response{200, manifest("0.2.0", "https://d.example/p")}},
      {"/bad", Response{200, R"({"version":"0.2.0"})"}},
      {"/204", Response{204, ""}},
      {"/html", Response{200, "<html>"}},
      {"/huge-number", Response{200, R"({"version":"0.2.0","size":1e999})"}},
      {"/negative-huge-number", Response{200, R"({"version":"0.2.0","size":-1e400})"}},
      {"/deep", Response{200, std::string(300'000, '[')}},
      {"/cut", cut},
  });
  const std::string base = server->base_url();
  const std::string bad_text = "the `url` field was not set on the updater response";
  struct Case {
    std::vector<std::string> endpoints;
    std::string expected;  // "update", "none", an error text, or "transport" for the client's text
    // Requests that reach this server. An unreachable endpoint adds none, so a pass over it and
    // /good counts 1; /html followed by /good also counts 1, because the second is not asked.
    size_t requests;
  } cases[] = {
      {{base + "/bad", base + "/good"}, "update", 2},
      {{base + "/good", base + "/bad"}, "update", 1},
      {{kUnreachable, base + "/good"}, "update", 1},
      {{base + "/bad", base + "/404"}, bad_text, 2},
      {{kUnreachable, base + "/404"}, "transport", 1},
      {{kUnreachable, base + "/bad"}, bad_text, 1},
      {{base + "/bad", kUnreachable}, "transport", 1},
      {{base + "/404", base + "/204"}, "none", 2},
      {{base + "/bad", base + "/204"}, "none", 2},
      {{base + "/404", base + "/500"}, "Could not fetch a valid release JSON from the remote", 2},
      {{base + "/html", base + "/good"}, "decoding", 1},
      {{base + "/huge-number", base + "/good"}, "decoding", 1},
      {{base + "/negative-huge-number", base + "/good"}, "decoding", 1},
      {{base + "/deep", base + "/good"}, "decoding", 1},
      {{base + "/cut", base + "/good"}, "cut off", 1},
  };
  for (const auto& c : cases) {
    // One server serves all rows, so each row is judged by the difference from this count.
    const size_t before = server->requests().size();
    records_.clear();
    auto result = check(c.endpoints);
    std::string got = !result ? result.error().message : !*result ? "none" : "update";
    // Client texts vary in detail, so they are reduced to the short names used in the table.
    // "onnect" matches both "Connect" and "connect".
    if (got.find("onnect") != std::string::npos) got = "transport";
    if (got.starts_with("error decoding response body: ")) got = "decoding";
    if (got == "transfer closed with 100 bytes remaining to read") got = "cut off";
    EXPECT_EQ(got, c.expected) << c.endpoints[0] << " then " << c.endpoints[1];
    EXPECT_EQ(server->requests().size() - before, c.requests) << c.endpoints[0] << " then " << c.endpoints[1];
    // These failures reach the caller without an error line in the log, unlike the unusable
    // manifests.
    if (c.expected == "decoding" || c.expected == "cut off") {
      EXPECT_TRUE(errors().empty()) << c.endpoints[0];
    }
  }
}

// The rows fix the precedence: the lower-case name wins over the upper-case one, the variable for
// the scheme wins over ALL_PROXY in either spelling, and HTTP_PROXY has no effect on an https
// endpoint. An exclusion for localhost bypasses the proxy, with no_proxy again winning over
// NO_PROXY. Mode none ignores the environment altogether.
TEST_F(Exchange, EnvironmentProxies) {
  auto server = serve({{"/m", Response{204, ""}}});
  ConnectProxy proxy;
  // The dead proxy makes a wrong choice visible: picking it gives "failed" instead of "proxy" or
  // "direct".
  const std::string good = proxy.url(), dead = "http://127.0.0.1:1";
  const auto none = ProxySetting::Mode::none, environment = ProxySetting::Mode::environment;
  struct Case {
    std::vector<std::pair<const char*, std::string>> variables;
    ProxySetting::Mode mode;
    std::string expected;  // "proxy" (tunnelled through the test proxy), "direct" or "failed"
  } cases[] = {
      {{{"HTTPS_PROXY", good}}, environment, "proxy"},
      {{{"https_proxy", good}}, environment, "proxy"},
      {{{"ALL_PROXY", good}}, environment, "proxy"},
      {{{"all_proxy", good}}, environment, "proxy"},
      {{{"https_proxy", good}, {"HTTPS_PROXY", dead}}, environment, "proxy"},
      {{{"all_proxy", good}, {"ALL_PROXY", dead}}, environment, "proxy"},
      {{{"HTTPS_PROXY", good}, {"all_proxy", dead}}, environment, "proxy"},
      {{{"HTTPS_PROXY", dead}}, environment, "failed"},
      {{{"HTTP_PROXY", dead}}, environment, "direct"},
      {{{"HTTPS_PROXY", good}, {"NO_PROXY", "localhost"}}, environment, "direct"},
      {{{"HTTPS_PROXY", good}, {"no_proxy", "localhost"}, {"NO_PROXY", "other.example"}}, environment, "direct"},
      {{{"HTTPS_PROXY", good}, {"no_proxy", "other.example"}, {"NO_PROXY", "localhost"}}, environment, "proxy"},
      {{{"HTTPS_PROXY", dead}}, none, "direct"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& [variable, value] : c.variables) {
      ::setenv(variable, value.c_str(), 1);
      name += std::string(variable) + "=" + value + " ";
    }
    // Both counts are taken before the check, since the proxy and the server are shared by all
    // rows.
    const size_t tunnelled = proxy.requests().size(), asked = server->requests().size();
    auto updater_config = config({server->base_url() + "/m"});
    updater_config.settings.proxy.mode = c.mode;
    auto result = check_for_update(*UpdaterBuilder(updater_config).build());
    // Cleared straight after the check, so the variables of one row cannot add to those of the
    // next.
    clear_proxy_variables();
    // The test proxy records each request it gets, so a grown list means the check went through
    // it. A success without growth must have been direct.
    const bool through_proxy = proxy.requests().size() > tunnelled;
    const std::string got = !result ? "failed" : through_proxy ? "proxy" : "direct";
    EXPECT_EQ(got, c.expected) << name;
    if (through_proxy) {
      EXPECT_EQ(proxy.requests().back(), "CONNECT localhost:" + std::to_string(server->port()) + " HTTP/1.1") << name;
    }
    // A failed row must not have reached the server, which also rules out a silent retry without
    // the proxy.
    EXPECT_EQ(server->requests().size() - asked, result ? 1u : 0u) << name;
  }
}

TEST_F(Exchange, ManifestBodyAndTimeLimits) {
  // Small limits keep the test quick: 64 * 1024 is 65,536 bytes, the number in the expected text,
  // and a whole check gets 1.5 seconds.
  const UpdateLimits limits{.manifest_bytes = 64 * 1024, .check_time = std::chrono::milliseconds(1500)};
  const std::string start = R"({"version":"0.2.0","url":"https://d.example/p","signature":"S","padding":[)";
  // The two-character piece "0," is repeated 32,768 times, which makes exactly 65,536 bytes and
  // continues the open array of the start text.
  const std::string zeros = [] {
    std::string piece;
    while (piece.size() < 64 * 1024) piece += "0,";
    return piece;
  }();
  // Builds a body that opens a valid manifest and then goes on with array elements. Without a
  // piece count it never ends. The closing brackets never come, so a check that stopped reading
  // early and parsed the rest could not succeed either.
  const auto streamed = [&](std::optional<uint64_t> pieces, Response::Length length, std::string piece,
                            std::chrono::milliseconds pause) {
    Response r{200, start};
    r.length = length;
    r.stream = BodyStream{std::move(piece), pieces, pause};
    return r;
  };
  // Trailing spaces are allowed after a JSON value, so the manifest stays valid at any length and
  // only the size decides. The size must be at least that of the manifest, or the unsigned
  // subtraction wraps around.
  const auto padded = [&](size_t size) {
    std::string body = R"({"version":"0.2.0","url":"https://d.example/p","signature":"S"})";
    return Response{200, body + std::string(size - body.size(), ' ')};
  };
  const std::string too_long = "the update response is longer than 65536 bytes";
  struct Case {
    const char* name;
    Response response;
    // 1600 pieces of 65,536 bytes are 104,857,600 bytes, the 100 MB of the names. The slow drip
    // sends 2 bytes every 100 ms, about 30 in 1.5 seconds, so it meets the time limit long before
    // the size limit.
    std::string expected;  // the version found, or the start of the error text
  } cases[] = {
      {"endless", streamed(std::nullopt, Response::Length::none, zeros, {}), too_long},
      {"100 MB announced", streamed(1600, Response::Length::body_size, zeros, {}), too_long},
      {"100 MB unannounced", streamed(1600, Response::Length::none, zeros, {}), too_long},
      {"slow drip", streamed(std::nullopt, Response::Length::none, "0,", std::chrono::milliseconds(100)),
       "Operation timed out after "},
      {"at the limit", padded(64 * 1024), "0.2.0"},
      {"one byte more", padded(64 * 1024 + 1), too_long},
  };
  for (const auto& c : cases) {
    records_.clear();
    // A good second endpoint is offered in each row, so a check that wrongly went on would come
    // back with 0.2.0 instead of the error.
    auto server = serve({{"/m", c.response}, {"/good", Response{200, manifest("0.2.0", "https://d.example/p")}}});
    auto updater_config = config({server->base_url() + "/m", server->base_url() + "/good"});
    updater_config.settings.limits = limits;
    auto result = check_for_update(*UpdaterBuilder(updater_config).build());
    const std::string got = !result ? result.error().message : !*result ? "none" : (*result)->version;
    EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
    EXPECT_EQ(server->requests().size(), 1u) << c.name;  // the check ends with this endpoint
    EXPECT_TRUE(errors().empty()) << c.name;
  }
}

TEST_F(Exchange, StalledServerEndsTheCheckWithTheClientText) {
  Response stalled{200, manifest("0.2.0", "https://d.example/p")};
  // The server sends the head and then nothing more, so the connection is fine but the body never
  // arrives. The client's own stall detection has to end it.
  stalled.stall_after_head = true;
  auto server = serve({{"/m", stalled}, {"/good", Response{200, manifest("0.2.0", "https://d.example/p")}}});
  auto result = check({server->base_url() + "/m", server->base_url() + "/good"});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message.starts_with("Operation too slow")) << result.error().message;
  EXPECT_EQ(server->requests().size(), 1u);  // a body cut off ends the pass
}

// Needs no server, as the rules are applied before any request. They hold both for endpoints() and
// for build(), so a configuration filled in directly does not get round them.
TEST(Builder, EndpointRules) {
  UpdaterConfig c;
  c.current_version = "0.1.0";
  c.endpoints = {*Url::parse("https://download.example/desktop/latest.json")};
  UpdaterBuilder builder(c);
  const std::string insecure = "The configured updater endpoint must use a secure protocol like `https`.";
  EXPECT_EQ(builder.endpoints({*Url::parse("http://download.example/x")}).error().message, insecure);
  EXPECT_EQ(builder.endpoints({*Url::parse("ftp://download.example/x")}).error().message, insecure);
  // The two refused calls have left the earlier endpoint in place.
  EXPECT_EQ(builder.config().endpoints.at(0).href(), "https://download.example/desktop/latest.json");
  // An accepted call replaces the list instead of adding to it. The URL parser puts scheme and
  // host in lower case, so the upper-case HTTPS passes the protocol rule.
  ASSERT_TRUE(builder.endpoints({*Url::parse("HTTPS://Override.Example/m.json")}).has_value());
  EXPECT_EQ(builder.config().endpoints.size(), 1u);
  EXPECT_EQ(builder.config().endpoints.at(0).href(), "https://override.example/m.json");
  EXPECT_TRUE(std::move(builder).build().has_value());

  c.endpoints.clear();
  EXPECT_EQ(UpdaterBuilder(c).build().error().message, "Updater does not have any endpoints set.");
  c.endpoints = {*Url::parse("http://download.example/x")};
  EXPECT_EQ(UpdaterBuilder(c).build().error().message, insecure);
}

// ---- download and hand-over ----

struct HandOver {
  std::vector<std::string> steps;
  std::optional<InstallerCommand> command;
  InstallHooks hooks() {
    return {[this] { steps.push_back("pre-exit"); },
            [this](const InstallerCommand& c) -> std::expected<void, std::string> {
              steps.push_back("launch");
              command = c;
              return {};
            },
            [this](int code) { steps.push_back("exit " + std::to_string(code)); }};
  }
};

struct Progress {
  // One pair per chunk: its size and the total known at that moment, empty when the server gave no
  // usable length.
  std::vector<std::pair<size_t, std::optional<uint64_t>>> chunks;
  int finished = 0;
  ChunkCallback on_chunk() {
    return [this](size_t n, std::optional<uint64_t> total) { chunks.emplace_back(n, total); };
  }
  FinishCallback on_finish() {
    return [this] { ++finished; };
  }
  // The callback gets the size of each chunk and not a running sum, so the bytes received have to
  // be added up.
  size_t received() const {
    size_t sum = 0;
    for (const auto& c : chunks) sum += c.first;
    return sum;
  }
};

// Adds signed packages to the server fixture. The tests skip the check and make the Update by
// hand, so each can pair the served bytes, the signed bytes and the key as it likes.
class Download : public Exchange {
 protected:
  // Signs `package` with `key` and returns the update that offers it from `server`.
  Update offer(const std::string& package, const HttpsServer& server, const MinisignKey& key, bool legacy = false) {
    // minisign signs a file, so the package is written out first. The name does not begin with
    // "Halvoran-", which keeps it out of updater_folders().
    const auto file = temp_ / "signed.bin";
    write_file(file, package);
    Update u;
    u.version = "0.2.0";
    u.current_version = "0.1.0";
    // A server without a /pkg route needs the caller to set download_url afterwards.
    u.download_url = *Url::parse(server.base_url() + "/pkg");
    u.signature = minisign_sign(key, file, legacy);
    u.settings = config({}).settings;
    return u;
  }
  std::vector<std::filesystem::path> updater_folders() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(temp_)) {
      if (e.path().filename().string().starts_with("Halvoran-")) out.push_back(e.path());
    }
    return out;
  }
};

std::string big_exe(size_t size) {
  // The two leading letters make the updater take the data for an executable. Each further byte is
  // its index times 31, cut to 8 bits: index 2 gives 62 and index 3 gives 93. For sizes of 2 and
  // up the result has exactly that size.
  std::string s = "MZ";
  while (s.size() < size) s.push_back(static_cast<char>(s.size() * 31));
  return s;
}

TEST_F(Download, SignedExecutableIsWrittenStartedAndTheProcessEnds) {
  const std::string package = big_exe(3'000'000);
  auto server = serve({{"/pkg", Response{200, package}}});
  const Update update = offer(package, *server, *key_);
  HandOver hand_over;
  Progress progress;
  auto result = download_and_run_installer(update, progress.on_chunk(), progress.on_finish(), hand_over.hooks());
  ASSERT_TRUE(result.has_value()) << result.error().message;

  EXPECT_EQ(hand_over.steps, (std::vector<std::string>{"launch", "pre-exit", "exit 0"}));  // clean-up once it started
  EXPECT_EQ(progress.finished, 1);
  EXPECT_EQ(progress.received(), package.size());
  for (const auto& [n, total] : progress.chunks) EXPECT_EQ(total, package.size());
  const auto folders = updater_folders();
  ASSERT_EQ(folders.size(), 1u);
  // The last six characters differ from run to run, so only their form can be checked.
  EXPECT_TRUE(std::regex_match(folders[0].filename().string(), std::regex("Halvoran-0\\.2\\.0-updater-[A-Za-z0-9]{6}")));
  const auto installer = folders[0] / "Halvoran-0.2.0-installer.exe";
  EXPECT_EQ(read_file(installer), package);
  ASSERT_TRUE(hand_over.command.has_value());
  EXPECT_EQ(hand_over.command->program, installer.string());
  // Nothing follows /ARGS because program_args holds only the program's own path.
  EXPECT_EQ(hand_over.command->parameters, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"}));
  const auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers.at("accept"), "application/octet-stream");
  EXPECT_EQ(seen[0].headers.at("user-agent"), "halvoran-updater/0.1.0");
}

TEST_F(Download, LegacySignedZipWithMsi) {
  const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "package";
  const std::string package = make_zip({{"Halvoran_0.2.0_x64_en-US.msi", msi}});
  auto server = serve({{"/pkg", Response{200, package}}});
  Update update = offer(package, *server, *key_, true);
  update.settings.program_args = {"/opt/halvoran/halvoran", "--minimized", "halvoran://update"};
  HandOver hand_over;
  auto result = download_and_run_installer(update, {}, {}, hand_over.hooks());
  ASSERT_TRUE(result.has_value()) << result.error().message;
  ASSERT_TRUE(hand_over.command.has_value());
  // The file inside the ZIP keeps its name, while a bare executable is named after the app and
  // version.
  const auto msi_path = updater_folders().at(0) / "Halvoran_0.2.0_x64_en-US.msi";
  EXPECT_EQ(read_file(msi_path), msi);
  EXPECT_EQ(hand_over.command->program, "msiexec.exe");
  // The path and the argument list carry their own quotation marks as part of the parameter. The
  // two arguments after the program path are joined with a space into one LAUNCHAPPARGS value.
  EXPECT_EQ(hand_over.command->parameters,
            (std::vector<std::string>{"/i", "\"" + msi_path.string() + "\"", "/passive", "/promptrestart",
                                      "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"--minimized halvoran://update\""}));
}

TEST_F(Download, FailuresStopBeforeTheDisk) {
  const std::string package = big_exe(100'000);
  // Keeps the length, 2 + 99,997 + 1 = 100,000 bytes, and changes only the last byte, from "A" to
  // "!". Neither a size check nor the leading letters could notice it.
  const std::string tampered = "MZ" + package.substr(2, package.size() - 3) + "!";
  auto server = serve({{"/pkg", Response{200, package}}, {"/tampered", Response{200, tampered}},
                       {"/text", Response{200, "plain text"}}, {"/599", Response{599, ""}}});
  struct Case {
    std::string path;
    const MinisignKey* key;
    // The bytes the signature is made for, which need not be those served at the path. The /text
    // row is signed correctly, so only its format can stop it.
    std::string signed_bytes;
    std::string error;
    // The finish callback tells that the body has arrived, not that it was accepted: it runs
    // before the signature and format are judged, but not after an unsuccessful status.
    bool finished;
  } cases[] = {
      {"/pkg", other_key_, package, "The signature was created with a different key than the one provided", true},
      {"/tampered", key_, package, "The signature verification failed", true},
      {"/text", key_, "plain text", "invalid updater binary format", true},
      {"/missing", key_, package, "Download request failed with status: `404 Not Found`", false},
      {"/599", key_, package, "Download request failed with status: `599 <unknown status code>`", false},
  };
  for (const auto& c : cases) {
    Update update = offer(c.signed_bytes, *server, *c.key);
    update.download_url = *Url::parse(server->base_url() + c.path);
    HandOver hand_over;
    Progress progress;
    auto result = download_and_run_installer(update, progress.on_chunk(), progress.on_finish(), hand_over.hooks());
    ASSERT_FALSE(result.has_value()) << c.path;
    EXPECT_EQ(result.error().message, c.error) << c.path;
    EXPECT_EQ(progress.finished, c.finished ? 1 : 0) << c.path;
    // None of the hooks may run on failure, so the application neither cleans up nor exits when
    // the package is refused.
    EXPECT_TRUE(hand_over.steps.empty()) << c.path;
    EXPECT_TRUE(updater_folders().empty()) << c.path;
  }
}

TEST_F(Download, TotalOnlyForAValidLength) {
  const std::string package = big_exe(50'000);
  // No header, or one that is no unsigned 64-bit number: no total, and the body is read to the
  // end of the connection.
  for (const char* length : {"", "-100", "abc", "18446744073709551616", "1e5"}) {
    Response response{200, package};
    // The empty entry means that no header is sent; the others go out literally.
    // 18446744073709551616 is 2 to the 64th, one more than an unsigned 64-bit number can hold.
    response.length = *length ? Response::Length::custom : Response::Length::none;
    response.custom_length = length;
    auto server = serve({{"/pkg", response}});
    Progress progress;
    auto data = download_package(offer(package, *server, *key_), progress.on_chunk(), progress.on_finish());
    ASSERT_TRUE(data.has_value()) << length << ": " << data.error().message;
    EXPECT_EQ(std::string(data->bytes().begin(), data->bytes().end()), package) << length;
    ASSERT_FALSE(progress.chunks.empty()) << length;
    for (const auto& [n, total] : progress.chunks) EXPECT_FALSE(total.has_value()) << length;
    EXPECT_EQ(progress.received(), package.size()) << length;
    EXPECT_EQ(progress.finished, 1) << length;
  }
}

TEST_F(Download, PackageSizeAndTimeLimits) {
  // 1 << 20 is 1,048,576 bytes, the number in the expected text.
  const UpdateLimits limits{.package_bytes = 1 << 20, .download_time = std::chrono::milliseconds(1500)};
  const std::string piece(64 * 1024, 'x');
  const auto response = [](std::string body, Response::Length length, std::string custom = "") {
    Response r{200, std::move(body)};
    r.length = length;
    r.custom_length = std::move(custom);
    return r;
  };
  const auto streamed = [&](std::optional<uint64_t> pieces, Response::Length length, std::string each,
                            std::chrono::milliseconds pause) {
    Response r = response("MZ", length);
    r.stream = BodyStream{std::move(each), pieces, pause};
    return r;
  };
  Response held = response(big_exe(300'001), Response::Length::body_size);
  // The server sends the whole body but does not close. The download has to end at the announced
  // length instead of waiting for the end of the connection.
  held.hold_open = true;
  const std::string too_large = "the update package is larger than 1048576 bytes";
  struct Case {
    const char* name;
    Response response;
    std::string expected;  // "ok" or the start of the error text
    // An announced size over the limit is refused before any byte is handed on, hence 0. Without
    // an announcement, bytes may be handed on up to the limit. A package of exactly the limit is
    // still accepted.
    size_t at_most;        // bytes handed to the chunk callback (all of the package when "ok")
  } cases[] = {
      {"endless", streamed(std::nullopt, Response::Length::none, piece, {}), too_large, 1 << 20},
      {"announced over the maximum", streamed(32, Response::Length::body_size, piece, {}), too_large, 0},
      {"more than announced", response(big_exe(200'002), Response::Length::custom, "100001"),
       "the response body is longer than its Content-Length of 100001 bytes", 100'001},
      {"less than announced", response(big_exe(100'000), Response::Length::custom, "200000"),
       "transfer closed with 100000 bytes remaining to read", 100'000},
      {"slow drip", streamed(std::nullopt, Response::Length::none, "x", std::chrono::milliseconds(100)),
       "Operation timed out after ", 1 << 20},
      {"the maximum, unannounced", response(big_exe(1 << 20), Response::Length::none), "ok", 1 << 20},
      {"announced, connection kept open", held, "ok", 300'001},
  };
  for (const auto& c : cases) {
    auto server = serve({{"/pkg", c.response}});
    // The signature is made for an empty file and so does not fit the served bodies. Rows that end
    // with "ok" still succeed, because download_package leaves the verification to a later step.
    Update update = offer("", *server, *key_);
    update.settings.limits = limits;
    Progress progress;
    auto data = download_package(update, progress.on_chunk(), progress.on_finish());
    EXPECT_TRUE(data ? c.expected == "ok" : data.error().message.starts_with(c.expected))
        << c.name << ": " << (data ? "ok" : data.error().message);
    EXPECT_LE(progress.received(), c.at_most) << c.name;
    // For a finished download the bound is also the exact size.
    if (data) {
      EXPECT_EQ(data->size(), c.at_most) << c.name;
    }
    EXPECT_EQ(progress.finished, data ? 1 : 0) << c.name;
  }
}

TEST_F(Download, HttpProxyVariablesReachPlainHttpDownloads) {
  ConnectProxy proxy;  // answers a request that is not CONNECT with its own 404
  for (const char* variable : {"HTTP_PROXY", "http_proxy", "ALL_PROXY"}) {
    ::setenv(variable, proxy.url().c_str(), 1);
    Update update;
    // Nothing is expected to listen on this port, so a 404 can only have come from the proxy.
    // Plain http requests go to a proxy with the full URL in the request line, not through
    // CONNECT.
    update.download_url = *Url::parse("http://localhost:1/pkg");
    update.settings = config({}).settings;
    auto data = download_package(update, {}, {});
    clear_proxy_variables();
    ASSERT_FALSE(data.has_value()) << variable;
    EXPECT_EQ(data.error().message, "Download request failed with status: `404 Not Found`") << variable;
    EXPECT_EQ(proxy.requests().back(), "GET http://localhost:1/pkg HTTP/1.1") << variable;
  }
}

TEST_F(Download, StalledTransferEndsWithTheClientText) {
  const std::string package = big_exe(200'000);
  Response stalled{200, package};
  stalled.stall_after_head = true;
  auto server = serve({{"/pkg", stalled}});
  Progress progress;
  // The empty hooks are never reached, as the transfer fails first.
  auto result = download_and_run_installer(offer(package, *server, *key_), progress.on_chunk(), progress.on_finish(), {});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message.starts_with("Operation too slow")) << result.error().message;
  EXPECT_EQ(progress.finished, 0);
}

// A ZIP package whose installer is a shell script that leaves `marker` behind when it runs.
std::string script_installer_zip(const std::filesystem::path& marker) {
  // The .exe name satisfies the updater's search in the ZIP, and the #! line lets the test system
  // run the file.
  return make_zip({{"setup.exe", "#!/bin/sh\ntouch '" + marker.string() + "'\n"}});
}

TEST_F(Download, TheRealLaunchDecidesBetweenExitAndFailure) {
  const auto marker = temp_ / "installer-ran";
  const std::string cannot_run = big_exe(10'000);  // not a program this system can run
  const std::string runs = script_installer_zip(marker);
  auto server = serve({{"/exe", Response{200, cannot_run}}, {"/zip", Response{200, runs}}});
  struct Case {
    std::string path;
    const std::string* package;
    std::string installer;  // the file the launch is asked for, in the updater folder
    std::string error;      // before the installer's path; "" when the installer starts
    std::vector<std::string> steps;
  } cases[] = {
      {"/exe", &cannot_run, "Halvoran-0.2.0-installer.exe", "installer did not start: Exec format error at path ",
       {}},
      {"/zip", &runs, "setup.exe", "", {"pre-exit", "exit 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Removes what the previous row kept, so that the folder counts below belong to this row
    // alone.
    for (const auto& folder : updater_folders()) std::filesystem::remove_all(folder);
    Update update = offer(*c.package, *server, *key_);
    update.download_url = *Url::parse(server->base_url() + c.path);
    std::vector<std::string> steps;
    // The launch hook stays unset. The exit hook is replaced, since otherwise a successful row
    // would end the test process.
    InstallHooks hooks;  // the real launch
    hooks.pre_exit = [&] { steps.push_back("pre-exit"); };
    hooks.exit = [&](int code) { steps.push_back("exit " + std::to_string(code)); };
    auto result = download_and_run_installer(update, {}, {}, hooks);
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(updater_folders().size(), 1u);  // kept: the installer runs from it
    } else {
      ASSERT_FALSE(result.has_value());
      const std::string& error = result.error().message;
      // The random part of the folder name sits between the two compared ends.
      EXPECT_TRUE(error.starts_with(c.error + (temp_ / "Halvoran-0.2.0-updater-").string()) &&
                  error.ends_with("/" + c.installer))
          << error;
      EXPECT_TRUE(updater_folders().empty());  // removed: nothing started from it
    }
    EXPECT_EQ(steps, c.steps);  // no clean-up and no exit when nothing started
  }
  // The installer runs as a separate process and may finish after the call has returned, so the
  // test waits for its marker, at most 200 times 50 ms or 10 seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(Download, ProcessEndsWithCodeZeroOnceTheInstallerStarted) {
  // The threadsafe style starts the test binary afresh for the child instead of only forking. The
  // server's threads would not exist in a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string package = script_installer_zip(temp_ / "installer-ran");
  auto server = serve({{"/pkg", Response{200, package}}});
  const Update update = offer(package, *server, *key_);
  // Neither launch nor exit is set, so the real ones run and the child process has to end by
  // itself with code 0.
  InstallHooks hooks;
  hooks.pre_exit = [] {};
  EXPECT_EXIT(download_and_run_installer(update, {}, {}, hooks), ::testing::ExitedWithCode(0), "");
}

TEST(Launch, ParametersArriveUnchangedWithoutAShell) {
  const auto folder = fresh_folder("launch");
  const auto script = folder / "installer";
  const auto out = folder / "args.txt";
  // The script writes one argument per line to a .part file and then renames it. The wait below
  // looks only for the final name and so cannot read a half-written file.
  write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + out.string() + ".part\nmv " +
                         out.string() + ".part " + out.string() + "\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // A shell would expand $HOME, run `id`, split at the semicolon and strip the quotation marks.
  // Any of these would change the lines in args.txt.
  const std::vector<std::string> params = {"/P", "\"a b\"", "$HOME", "x;y", "`id`", "halvoran://stations/st-1"};
  ASSERT_TRUE(spawn_installer({script.string(), params}).has_value());
  for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string expected;
  for (const auto& p : params) expected += p + "\n";
  EXPECT_EQ(read_file(out), expected);
  std::filesystem::remove_all(folder);
}

TEST(Launch, AProgramThatCannotStartSaysWhy) {
  const auto folder = fresh_folder("launch-fails");
  const auto not_executable = folder / "plain";
  // Written without execute permission, which is what separates this row from the next file: that
  // one may be executed but has no format the system can load.
  write_file(not_executable, "#!/bin/sh\n");
  const auto foreign = folder / "setup.exe";
  write_file(foreign, "MZ" + std::string(100, '\0'));
  std::filesystem::permissions(foreign, std::filesystem::perms::owner_all);
  struct Case {
    std::string program;
    std::string error;
  } cases[] = {
      {(folder / "missing").string(), "No such file or directory"},
      {not_executable.string(), "Permission denied"},
      {foreign.string(), "Exec format error"},
      {"halvoran-no-such-installer", "No such file or directory"},  // looked up in PATH
  };
  for (const auto& c : cases) {
    // The reason comes back from the call itself, although the failure happens when the new
    // program is to be executed. The message ends with the program as it was given, so a bare name
    // stays bare.
    auto started = spawn_installer({c.program, {"/P"}});
    ASSERT_FALSE(started.has_value()) << c.program;
    EXPECT_EQ(started.error(), "installer did not start: " + c.error + " at path " + c.program);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
