// The minisign key and signature readers on any text (key NUL signature NUL package): the key
// and signature file texts are handed over Base64-encoded, as an update manifest carries them,
// and once more as they are, as Base64 text that is usually broken. No crash; every refusal
// carries one of the reader's own texts (the Base64 reader's only where the outer Base64 is the
// fuzzer's); a signature that verifies no longer does once the package changes, nor with a key
// whose identifier differs.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/updater/minisign_verify.h"
#include "platform/util/base64.h"
#include "support/test_tools.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz = halvoran::fuzz;

using platform::updater::verify_minisign;

namespace {

constexpr std::string_view kFailed = "The signature verification failed";
constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";

bool is_base64_error(std::string_view text) {
  return text.starts_with("Invalid symbol ") || text.starts_with("Invalid input length: ") ||
         text.starts_with("Invalid last symbol ") || text == "Invalid padding";
}

void check_refusal(const std::expected<void, std::string>& verified, bool base64_from_fuzzer) {
  if (verified) return;
  constexpr std::array<std::string_view, 6> kTexts{
      kFailed,
      kOtherKey,
      "Invalid encoding in minisign data",
      "Unexpected signature algorithm",
      "This signature algorithm is not supported by this implementation",
      "The signature could not be read as UTF-8 text: check that it is valid Base64; it must be "
      "the contents of the package's signature file, as a string"};
  const std::string& text = verified.error();
  fuzz::check(std::find(kTexts.begin(), kTexts.end(), text) != kTexts.end() ||
                  (base64_from_fuzzer && is_base64_error(text)),
              "a refusal carries one of the reader's texts");
}

// The key file with one byte of its key identifier changed (the line after the comment holds
// "Ed", the 8-byte identifier and the key, in Base64), or nothing when it has no such line.
std::optional<std::string> with_other_key_id(std::string_view key_file) {
  const size_t line = key_file.find('\n');
  if (line == std::string_view::npos) return std::nullopt;
  const size_t end = std::min(key_file.find('\n', line + 1), key_file.size());
  const std::string_view encoded = key_file.substr(line + 1, end - line - 1);
  auto raw = platform::util::base64_decode(encoded);
  if (!raw || raw->size() < 10) return std::nullopt;
  (*raw)[2] = static_cast<char>((*raw)[2] ^ 1);
  return std::string(key_file.substr(0, line + 1)) + halvoran::test::base64_encode(*raw) +
         std::string(key_file.substr(end));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 3);
  if (parts.size() < 2) return 0;
  const std::string_view package = parts.size() == 3 ? parts[2] : std::string_view();
  std::vector<unsigned char> bytes(package.begin(), package.end());

  check_refusal(verify_minisign(parts[0], parts[1], bytes), true);
  const std::string key = halvoran::test::base64_encode(parts[0]);
  const std::string signature = halvoran::test::base64_encode(parts[1]);
  const auto verified = verify_minisign(key, signature, bytes);
  check_refusal(verified, false);
  if (!verified) return 0;
  if (auto other = with_other_key_id(parts[0])) {
    const auto refused = verify_minisign(halvoran::test::base64_encode(*other), signature, bytes);
    fuzz::check(!refused && refused.error() == kOtherKey, "a key with another identifier is refused as such");
  }
  bytes.push_back(0);
  const auto changed = verify_minisign(key, signature, bytes);
  fuzz::check(!changed && changed.error() == kFailed, "a changed package fails verification");
  return 0;
}
