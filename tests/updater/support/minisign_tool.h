// Test keys and signatures made by the real minisign command: a key pair without a password
// in a folder (the secret key never leaves the test's temporary folder) and signatures of a
// file, prehashed ("ED") or legacy ("Ed"), as the Base64 texts an update manifest carries.
#pragma once

#include <filesystem>
#include <string>

namespace halvoran::test {

struct MinisignKey {
  std::filesystem::path public_key, secret_key;
  std::string pubkey_base64;  // Base64 of the public key file, as the updater is configured
};

MinisignKey make_minisign_key(const std::filesystem::path& folder, const std::string& name);

// Signs `file` and returns Base64 of the signature file.
std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file, bool legacy = false);

// True when `minisign -V` accepts the signature file for the file.
bool minisign_accepts(const MinisignKey& key, const std::filesystem::path& file,
                      const std::filesystem::path& signature_file);

}  // namespace halvoran::test
