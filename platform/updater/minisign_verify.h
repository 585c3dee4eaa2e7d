// Minisign signature check of an update package with libsodium: the public key and the
// signature arrive as Base64 of a minisign key file and of a signature file. Algorithms "Ed"
// (Ed25519 over the package) and "ED" (over its BLAKE2b-512 hash); the key identifiers must
// match; the global signature covers the signature and the trusted comment. The key is read
// before the signature, so a bad key is reported even when the signature is bad too.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace platform::updater {

std::expected<void, std::string> verify_minisign(std::string_view pubkey_base64, std::string_view signature_base64,
                                                 std::span<const unsigned char> package);

}  // namespace platform::updater
