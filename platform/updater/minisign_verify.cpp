/*
 * Checks a package against a minisign public key and signature, each wrapped in an outer Base64
 * layer around a small text file. Both texts are split into lines, whose inner Base64 is decoded
 * into fixed-size fields. verify_minisign then compares the key identifiers, checks the package
 * signature and finally the global signature, returning at the first failure. The key parts and
 * comment are plain copies, so nothing refers to the decoded text afterwards.
 */
#include "platform/updater/minisign_verify.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <sodium.h>

#include "platform/url/utf8.h"
#include "platform/util/base64.h"

namespace platform::updater {
namespace {

// Shared by both signature checks and a failed sodium_init, so the text does not tell them apart.
constexpr std::string_view kFailed = "The signature verification failed";
constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kNotText =
    "The signature could not be read as UTF-8 text: check that it is valid Base64; it must be the "
    "contents of the package's signature file, as a string";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr size_t kKeyIdBytes = 8;

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

// `prehashed` records which algorithm the file named and so decides what `signature` is checked
// against: the package itself or its hash.
struct Signature {
  bool prehashed;
  std::array<unsigned char, kKeyIdBytes> key_id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;  // without its prefix
  std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The lines of a minisign file: "\n" ends a line, a "\r" before it is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the caller must keep that string alive while it uses them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // Without a "\n" the rest of the text is the last line. "a\r\nb" and "a\r\nb\n" both give "a"
    // and "b"; a final "\n" adds no empty line.
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// Outer layer: Base64 of a text file.
std::expected<std::string, std::string> decode_file(std::string_view base64) {
  auto bytes = util::base64_decode(base64);
  if (!bytes) return std::unexpected(bytes.error());
  // Text that is valid UTF-8 comes through the repair unchanged, so any difference means it was
  // not.
  if (url::utf8::repair(*bytes) != *bytes) return fail(kNotText);
  return bytes;
}

// Inner layer: a Base64 line of exactly `size` bytes.
std::expected<std::string, std::string> decode_line(std::string_view line, size_t size) {
  auto bytes = util::base64_decode(line);
  // The exact size is what keeps the callers' fixed-length memcpy calls inside the decoded bytes.
  // The Base64 decoder's own text is dropped here, whereas decode_file passes it on.
  if (!bytes || bytes->size() != size) return fail(kInvalidEncoding);
  return bytes;
}

std::expected<PublicKey, std::string> read_public_key(std::string_view base64) {
  auto text = decode_file(base64);
  if (!text) return std::unexpected(text.error());
  const auto lines = lines_of(*text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) return fail(kInvalidEncoding);
  // Two algorithm bytes, eight of key identifier and 32 of key: 42 in all.
  auto raw = decode_line(lines[1], 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES);
  if (!raw) return std::unexpected(raw.error());
  if (raw->substr(0, 2) != "Ed") return fail("Unexpected signature algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, kKeyIdBytes);
  std::memcpy(key.key.data(), raw->data() + 2 + kKeyIdBytes, key.key.size());
  return key;
}

std::expected<Signature, std::string> read_signature(std::string_view base64) {
  auto text = decode_file(base64);
  if (!text) return std::unexpected(text.error());
  const auto lines = lines_of(*text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return fail(kInvalidEncoding);
  }
  // Here the layout is 2 + 8 + 64 = 74 bytes. Both Base64 lines are decoded before the algorithm
  // is looked at, so a wrong length is reported ahead of an unknown algorithm.
  auto raw = decode_line(lines[1], 2 + kKeyIdBytes + crypto_sign_BYTES);
  if (!raw) return std::unexpected(raw.error());
  auto global = decode_line(lines[3], crypto_sign_BYTES);
  if (!global) return std::unexpected(global.error());
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail("This signature algorithm is not supported by this implementation");
  Signature sig;
  sig.prehashed = algorithm == "ED";
  std::memcpy(sig.key_id.data(), raw->data() + 2, kKeyIdBytes);
  std::memcpy(sig.signature.data(), raw->data() + 2 + kKeyIdBytes, sig.signature.size());
  // The prefix must go, because the global signature is checked over the comment without it.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(sig.global_signature.data(), global->data(), sig.global_signature.size());
  return sig;
}

}  // namespace

std::expected<void, std::string> verify_minisign(std::string_view pubkey_base64, std::string_view signature_base64,
                                                 std::span<const unsigned char> package) {
  auto key = read_public_key(pubkey_base64);
  if (!key) return std::unexpected(key.error());
  auto sig = read_signature(signature_base64);
  if (!sig) return std::unexpected(sig.error());
  if (key->key_id != sig->key_id) return fail("The signature was created with a different key than the one provided");
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return fail(kFailed);

  // The hash is unkeyed and 64 bytes long, and those 64 bytes are the signed message. The length
  // must stay at the maximum, since another output length gives a different hash.
  if (sig->prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
    crypto_generichash(hash.data(), hash.size(), package.data(), package.size(), nullptr, 0);
    if (crypto_sign_verify_detached(sig->signature.data(), hash.data(), hash.size(), key->key.data()) != 0) {
      return fail(kFailed);
    }
  } else if (crypto_sign_verify_detached(sig->signature.data(), package.data(), package.size(), key->key.data()) != 0) {
    return fail(kFailed);
  }

  // Rebuilds the message of the global signature: the 64 signature bytes, then the comment, so a
  // 20-byte comment makes 84 bytes. A changed trusted comment fails here even when the package
  // signature matched.
  std::vector<unsigned char> global_message(sig->signature.begin(), sig->signature.end());
  global_message.insert(global_message.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), global_message.data(), global_message.size(),
                                  key->key.data()) != 0) {
    return fail(kFailed);
  }
  return {};
}

}  // namespace platform::updater
