// The updater against a local HTTPS server (127.0.0.1, certificate from a test CA made here and
// trusted through SSL_CERT_FILE): the manifest exchange with its endpoint pass, the builder's
// refusals, the environment's proxy, and the download with its signature made by minisign,
// the installer prepared on disk and the hand-over (pre-exit hook, launch, exit code 0).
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
#include "platform/updater/updater.h"
#include "support/https_server.h"
#include "support/minisign_tool.h"
#include "support/test_pki.h"
#include "support/test_tools.h"
#include "support/zip_maker.h"

namespace {

using namespace platform::updater;
using namespace halvoran::test;
using platform::url::Url;

struct Record {
  LogLevel level;
  std::string message;
};

class Exchange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::filesystem::path(fresh_folder("exchange"));
    pki_ = new TestPki(make_test_pki(*folder_ / "pki"));
    key_ = new MinisignKey(make_minisign_key(*folder_, "k"));
    other_key_ = new MinisignKey(make_minisign_key(*folder_, "other"));
    ::setenv("SSL_CERT_FILE", pki_->ca_cert.c_str(), 1);
    for (const char* v : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"}) ::unsetenv(v);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*folder_);
    delete pki_;
    delete key_;
    delete other_key_;
    delete folder_;
  }
  void SetUp() override {
    temp_ = *folder_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(temp_);
    ::setenv("TMPDIR", temp_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }

  // A server that answers each path from a table; other paths get 404.
  std::unique_ptr<HttpsServer> serve(std::map<std::string, Response> routes, bool other_host = false) {
    const auto& cert = other_host ? pki_->other_host_cert : pki_->server_cert;
    const auto& key = other_host ? pki_->other_host_key : pki_->server_key;
    return std::make_unique<HttpsServer>(cert, key, [routes](const Request& r) {
      const auto it = routes.find(r.target);
      return it == routes.end() ? Response{404, "not here"} : it->second;
    });
  }

  UpdaterConfig config(std::vector<std::string> endpoints) {
    UpdaterConfig c;
    for (const auto& e : endpoints) c.endpoints.push_back(*Url::parse(e));
    c.current_version = "0.1.0";
    c.build = {"windows", "x86_64", "msi"};
    c.settings.pubkey = key_->pubkey_base64;
    c.settings.app_name = "Halvoran";
    c.settings.program_args = {"/opt/halvoran/halvoran"};
    c.settings.timeouts = {std::chrono::seconds(5), std::chrono::seconds(2)};
    c.log.write = [this](LogLevel level, std::string_view m) { records_.push_back({level, std::string(m)}); };
    return c;
  }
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
  static std::string manifest(const std::string& version, const std::string& url, const std::string& sig = "SIG") {
    return R"({"version":")" + version + R"(","notes":"n","pub_date":"2026-01-02T03:04:05Z","platforms":{)"
           R"("windows-x86_64":{"url":"https://other.invalid/plain","signature":"X"},)"
           R"("windows-x86_64-msi":{"url":")" + url + R"(","signature":")" + sig + R"("}}})";
  }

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

const std::string kUnreachable = "https://127.0.0.1:1/latest.json";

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
    const std::string got = !result ? result.error().message : !*result ? "none" : (*result)->version;
    EXPECT_EQ(got, c.expected) << c.body;
  }
}

TEST_F(Exchange, UnreadableManifestIsLoggedAndReported) {
  auto server = serve({{"/m", Response{200, R"({"notes":"x"})"}}});
  auto result = check({server->base_url() + "/m"});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "missing field `version`");
  EXPECT_EQ(errors(), std::vector<std::string>{"failed to deserialize update response: missing field `version`"});
}

TEST_F(Exchange, UnsuccessfulStatusGivesTheFixedText) {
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
  auto result = check({server->base_url() + "/{{target}}/%7B%7Barch%7D%7D/latest.json?v={{current_version}}&kind={{bundle_type}}"});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].target, "/windows/x86_64/latest.json?v=0.1.0&kind=msi");
}

TEST_F(Exchange, CertificateForAnotherHostIsRefused) {
  auto server = serve({{"/m", Response{204, ""}}}, true);
  auto result = check({server->base_url() + "/m"});
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("localhost"), std::string::npos) << result.error().message;
  EXPECT_EQ(errors(), std::vector<std::string>{"failed to check for updates: " + result.error().message});
}

TEST_F(Exchange, CertificateOfAnUntrustedIssuerIsRefused) {
  auto server = serve({{"/m", Response{204, ""}}});
  ::setenv("SSL_CERT_FILE", key_->public_key.c_str(), 1);  // a trust store without our CA
  auto result = check({server->base_url() + "/m"});
  ::setenv("SSL_CERT_FILE", pki_->ca_cert.c_str(), 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(errors().size(), 1u);
}

TEST_F(Exchange, EndpointPassAndPendingErrors) {
  auto server = serve({
      {"/good", Response{200, manifest("0.2.0", "https://d.example/p")}},
      {"/bad", Response{200, R"({"version":"0.2.0"})"}},
      {"/204", Response{204, ""}},
      {"/html", Response{200, "<html>"}},
  });
  const std::string base = server->base_url();
  const std::string bad_text = "the `url` field was not set on the updater response";
  struct Case {
    std::vector<std::string> endpoints;
    std::string expected;  // "update", "none", an error text, or "transport" for the client's text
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
  };
  for (const auto& c : cases) {
    const size_t before = server->requests().size();
    auto result = check(c.endpoints);
    std::string got = !result ? result.error().message : !*result ? "none" : "update";
    if (got.find("onnect") != std::string::npos) got = "transport";
    if (got.starts_with("error decoding response body: ")) got = "decoding";
    EXPECT_EQ(got, c.expected) << c.endpoints[0] << " then " << c.endpoints[1];
    EXPECT_EQ(server->requests().size() - before, c.requests) << c.endpoints[0] << " then " << c.endpoints[1];
  }
}

TEST_F(Exchange, EnvironmentProxyIsUsed) {
  auto server = serve({{"/m", Response{204, ""}}});
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:1", 1);
  auto through_dead_proxy = check({server->base_url() + "/m"});
  ::setenv("NO_PROXY", "localhost", 1);
  auto bypassing = check({server->base_url() + "/m"});
  ::unsetenv("NO_PROXY");
  auto updater_config = config({server->base_url() + "/m"});
  updater_config.settings.proxy.mode = ProxySetting::Mode::none;
  auto no_proxy = check_for_update(*UpdaterBuilder(updater_config).build());
  ::unsetenv("HTTPS_PROXY");
  EXPECT_FALSE(through_dead_proxy.has_value());
  EXPECT_TRUE(bypassing.has_value());
  EXPECT_TRUE(no_proxy.has_value());
  EXPECT_EQ(server->requests().size(), 2u);
}

TEST_F(Exchange, StalledServerEndsTheCheckWithTheClientText) {
  Response stalled{200, manifest("0.2.0", "https://d.example/p")};
  stalled.stall_after_head = true;
  auto server = serve({{"/m", stalled}, {"/good", Response{200, manifest("0.2.0", "https://d.example/p")}}});
  auto result = check({server->base_url() + "/m", server->base_url() + "/good"});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message.starts_with("Operation too slow")) << result.error().message;
  EXPECT_EQ(server->requests().size(), 1u);  // a body cut off ends the pass
}

TEST(Builder, EndpointRules) {
  UpdaterConfig c;
  c.current_version = "0.1.0";
  c.endpoints = {*Url::parse("https://download.example/desktop/latest.json")};
  UpdaterBuilder builder(c);
  const std::string insecure = "The configured updater endpoint must use a secure protocol like `https`.";
  EXPECT_EQ(builder.endpoints({*Url::parse("http://download.example/x")}).error().message, insecure);
  EXPECT_EQ(builder.endpoints({*Url::parse("ftp://download.example/x")}).error().message, insecure);
  EXPECT_EQ(builder.config().endpoints.at(0).href(), "https://download.example/desktop/latest.json");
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
            [this](const InstallerCommand& c) {
              steps.push_back("launch");
              command = c;
            },
            [this](int code) { steps.push_back("exit " + std::to_string(code)); }};
  }
};

struct Progress {
  std::vector<std::pair<size_t, std::optional<uint64_t>>> chunks;
  int finished = 0;
  ChunkCallback on_chunk() {
    return [this](size_t n, std::optional<uint64_t> total) { chunks.emplace_back(n, total); };
  }
  FinishCallback on_finish() {
    return [this] { ++finished; };
  }
  size_t received() const {
    size_t sum = 0;
    for (const auto& c : chunks) sum += c.first;
    return sum;
  }
};

class Download : public Exchange {
 protected:
  // Signs `package` with `key` and returns the update that offers it from `server`.
  Update offer(const std::string& package, const HttpsServer& server, const MinisignKey& key, bool legacy = false) {
    const auto file = temp_ / "signed.bin";
    write_file(file, package);
    Update u;
    u.version = "0.2.0";
    u.current_version = "0.1.0";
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

  EXPECT_EQ(hand_over.steps, (std::vector<std::string>{"pre-exit", "launch", "exit 0"}));
  EXPECT_EQ(progress.finished, 1);
  EXPECT_EQ(progress.received(), package.size());
  for (const auto& [n, total] : progress.chunks) EXPECT_EQ(total, package.size());
  const auto folders = updater_folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(std::regex_match(folders[0].filename().string(), std::regex("Halvoran-0\\.2\\.0-updater-[A-Za-z0-9]{6}")));
  const auto installer = folders[0] / "Halvoran-0.2.0-installer.exe";
  EXPECT_EQ(read_file(installer), package);
  ASSERT_TRUE(hand_over.command.has_value());
  EXPECT_EQ(hand_over.command->program, installer.string());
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
  const auto msi_path = updater_folders().at(0) / "Halvoran_0.2.0_x64_en-US.msi";
  EXPECT_EQ(read_file(msi_path), msi);
  EXPECT_EQ(hand_over.command->program, "msiexec.exe");
  EXPECT_EQ(hand_over.command->parameters,
            (std::vector<std::string>{"/i", "\"" + msi_path.string() + "\"", "/passive", "/promptrestart",
                                      "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"--minimized halvoran://update\""}));
}

TEST_F(Download, FailuresStopBeforeTheDisk) {
  const std::string package = big_exe(100'000);
  const std::string tampered = "MZ" + package.substr(2, package.size() - 3) + "!";
  auto server = serve({{"/pkg", Response{200, package}}, {"/tampered", Response{200, tampered}},
                       {"/text", Response{200, "plain text"}}, {"/599", Response{599, ""}}});
  struct Case {
    std::string path;
    const MinisignKey* key;
    std::string signed_bytes;
    std::string error;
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

TEST_F(Download, StalledTransferEndsWithTheClientText) {
  const std::string package = big_exe(200'000);
  Response stalled{200, package};
  stalled.stall_after_head = true;
  auto server = serve({{"/pkg", stalled}});
  Progress progress;
  auto result = download_and_run_installer(offer(package, *server, *key_), progress.on_chunk(), progress.on_finish(), {});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message.starts_with("Operation too slow")) << result.error().message;
  EXPECT_EQ(progress.finished, 0);
}

TEST_F(Download, ProcessEndsWithCodeZeroEvenWhenTheInstallerCannotStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string package = big_exe(10'000);  // not a program this system can run
  auto server = serve({{"/pkg", Response{200, package}}});
  const Update update = offer(package, *server, *key_);
  InstallHooks hooks;
  hooks.pre_exit = [] {};
  EXPECT_EXIT(download_and_run_installer(update, {}, {}, hooks), ::testing::ExitedWithCode(0), "");
}

TEST(Launch, ParametersArriveUnchangedWithoutAShell) {
  const auto folder = fresh_folder("launch");
  const auto script = folder / "installer";
  const auto out = folder / "args.txt";
  write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + out.string() + ".part\nmv " +
                         out.string() + ".part " + out.string() + "\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::vector<std::string> params = {"/P", "\"a b\"", "$HOME", "x;y", "`id`", "halvoran://stations/st-1"};
  spawn_installer({script.string(), params});
  for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string expected;
  for (const auto& p : params) expected += p + "\n";
  EXPECT_EQ(read_file(out), expected);
  std::filesystem::remove_all(folder);
}

}  // namespace
