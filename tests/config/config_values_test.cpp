// The configuration record's values, group by group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/deployment_values.h"
#include "platform/util/base64.h"

namespace halvoran::config {
namespace {

// Builds the record on the first call and hands the same const object to later callers, so the
// tests must not depend on having a fresh one.
const AppConfig& config() {
  static const AppConfig built = generated_context(embedded_local_assets());
  return built;
}

// Returns the names in the order the object iterates them, which lets a test check the order as
// well as the set.
std::vector<std::string> keys_of(const nlohmann::json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(ConfigValues, IdentityBuildAndInstallerSettings) {
  const AppConfig& c = config();
  EXPECT_EQ(c.product_name, "Halvoran");
  EXPECT_EQ(c.app_version, "0.1.0");
  EXPECT_EQ(c.identifier, deployment::kIdentifier);
  EXPECT_TRUE(c.identifier.ends_with(".desktop"));
  EXPECT_EQ(c.frontend_dist, "../src");
  EXPECT_FALSE(c.dev_url);
  EXPECT_TRUE(c.packaging_enabled);
  // The setting is a variant, so the test asks which alternative it holds instead of comparing a
  // list of formats.
  EXPECT_TRUE(std::holds_alternative<AllInstallerFormats>(c.installer_formats));
  EXPECT_EQ(c.installer_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(c.windows_webview_install.kind, WebviewInstallMode::Kind::download_bootstrapper);
  EXPECT_TRUE(c.windows_webview_install.silent);
  EXPECT_EQ(c.macos_minimum_system_version, "10.13");
  EXPECT_EQ(c.ios_minimum_system_version, "14.0");
}

TEST(ConfigValues, SecuritySettings) {
  const AppConfig& c = config();
  EXPECT_TRUE(c.declared_windows.empty());
  EXPECT_FALSE(c.content_security_policy);
  EXPECT_FALSE(c.dev_content_security_policy);
  EXPECT_TRUE(c.global_script_api);
  EXPECT_FALSE(c.asset_protocol_enabled);
  EXPECT_TRUE(c.asset_protocol_scope.empty());
  EXPECT_EQ(c.page_pattern, PagePattern::plain);
  EXPECT_FALSE(c.freeze_prototype);
  // The last path is not an embedded asset; asking for its hashes has to give an empty list too,
  // not an error.
  for (std::string_view page : {"/index.html", "/logo.png", "/other"}) {
    EXPECT_TRUE(c.local_assets.csp_hashes(page).empty()) << page;
  }
}

TEST(ConfigValues, PluginSettingsHoldDeepLinkAndUpdaterWithSortedKeys) {
  const auto& settings = config().plugin_settings;
  // The count comes first, so a third plugin's settings could not slip in unnoticed beside the two
  // looked up by name.
  ASSERT_EQ(settings.size(), 2u);
  const nlohmann::json& deep_link = settings.at("deep-link");
  // Comparing the compact dump checks nesting, values and the absence of further members in one
  // step.
  EXPECT_EQ(deep_link.dump(), R"({"desktop":{"schemes":["halvoran"]}})");

  const nlohmann::json& updater = settings.at("updater");
  EXPECT_EQ(keys_of(updater), (std::vector<std::string>{"endpoints", "pubkey"}));
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  const std::string endpoint = updater["endpoints"][0];
  EXPECT_EQ(endpoint, deployment::kUpdateEndpoint);
  // Equality with the deployment constant would hold for whatever it contains, so the scheme and
  // the end of the path are checked separately.
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/desktop/latest.json"));

  // Members come out in byte order whatever the order of insertion.
  nlohmann::json object = nlohmann::json::object();
  // The keys go in unsorted and with one capital: 'Z' is 0x5A and 'd' is 0x64, so "Zeta" comes
  // first in byte order, where an alphabetical order ignoring case would put it last.
  for (const char* key : {"pubkey", "endpoints", "Zeta", "desktop"}) object[key] = 0;
  EXPECT_EQ(keys_of(object), (std::vector<std::string>{"Zeta", "desktop", "endpoints", "pubkey"}));
}

TEST(ConfigValues, PubkeyIsABase64MinisignPublicKeyFile) {
  const std::string pubkey = config().plugin_settings.at("updater")["pubkey"];
  // 152 base64 characters are 38 groups of four, which decode to at most 114 bytes.
  EXPECT_EQ(pubkey.size(), 152u);
  const auto file = platform::util::base64_decode(pubkey);
  ASSERT_TRUE(file) << file.error();
  // The length arithmetic for the key line counts on this final newline, so the test stops here if
  // it is absent.
  ASSERT_TRUE(file->ends_with('\n'));
  const auto first_end = file->find('\n');
  const std::string comment = file->substr(0, first_end);
  // Skips the first newline and leaves out the last. With the first newline at 56 in a file of 114
  // bytes, the length is 114 - 56 - 2 = 56. A file with a single line gives an empty key line,
  // which fails the length check below.
  const std::string key_line = file->substr(first_end + 1, file->size() - first_end - 2);
  EXPECT_TRUE(comment.starts_with("untrusted comment: ")) << comment;
  // A further newline inside the key line would mean that the file has more than two lines.
  EXPECT_EQ(key_line.find('\n'), std::string::npos);
  // The key line: algorithm "Ed", an 8-byte key id and a 32-byte Ed25519 key.
  EXPECT_EQ(key_line.size(), 56u);
  const auto key = platform::util::base64_decode(key_line);
  ASSERT_TRUE(key) << key.error();
  // 2 + 8 + 32 = 42 bytes, which is 14 groups of three and so exactly 56 base64 characters without
  // padding.
  EXPECT_EQ(key->size(), 42u);
  EXPECT_EQ(key->substr(0, 2), "Ed");
}

TEST(ConfigValues, PackageIdentity) {
  const AppConfig& c = config();
  EXPECT_EQ(c.package_display_name, "Halvoran");
  EXPECT_EQ(c.package_version, *platform::util::SemVer::parse("0.1.0"));
  // The comparison above relies on the parser for its expected value; the separate fields pin the
  // result to plain numbers.
  EXPECT_EQ(c.package_version.major, 0u);
  EXPECT_EQ(c.package_version.minor, 1u);
  EXPECT_EQ(c.package_version.patch, 0u);
  EXPECT_EQ(c.package_version.pre, "");
  EXPECT_EQ(c.package_version.build, "");
  EXPECT_EQ(c.package_version.to_string(), "0.1.0");
  EXPECT_EQ(c.package_authors, "");
  EXPECT_NE(c.package_authors.data(), nullptr);  // present, not absent
  EXPECT_EQ(c.package_name, "halvoran-desktop");

  std::string_view origin = deployment::kRemoteOrigin;
  origin.remove_prefix(origin.find("://") + 3);
  const std::string_view host = origin.substr(0, origin.find_first_of(":/"));
  EXPECT_EQ(c.package_description, "Halvoran Desktop — оболочка над " + std::string(host));
  // The length depends on the host, so it is checked for this origin alone. It counts UTF-8 bytes:
  // 45 for the text, where the dash takes three and each Cyrillic letter two, plus 16 for
  // "app.halvoran.com".
  if (deployment::kRemoteOrigin == "https://app.halvoran.com") {
    EXPECT_EQ(c.package_description.size(), 61u);
  }
}

TEST(ConfigValues, AssetsAndWindowIcon) {
  const AppConfig& c = config();
  ASSERT_EQ(c.local_assets.entries().size(), 2u);
  // Compares addresses, not contents: the record has to refer to the embedded table itself and not
  // to a copy of it.
  EXPECT_EQ(c.local_assets.entries().data(), embedded_local_assets().entries().data());
  EXPECT_EQ(c.default_window_icon.width, 32u);
  EXPECT_EQ(c.default_window_icon.height, 32u);
  // 32 x 32 pixels at four bytes each make 4096.
  EXPECT_EQ(c.default_window_icon.pixels.size(), 4096u);
  EXPECT_EQ(c.default_window_icon.pixels.data(), default_window_icon().pixels.data());
}

}  // namespace
}  // namespace halvoran::config
