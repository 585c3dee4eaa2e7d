// The minisign key and signature readers on any text (key NUL signature NUL package): the key
// and signature file texts are handed over Base64-encoded, as an update manifest carries them,
// and once more as they are, as Base64 text that is usually broken. No crash; a signature that
// verifies no longer does once the package changes.
#include <string>
#include <vector>

#include "platform/updater/minisign_verify.h"
#include "support/test_tools.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz = halvoran::fuzz;

using platform::updater::verify_minisign;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), 3);
  if (parts.size() < 2) return 0;
  const std::string_view package = parts.size() == 3 ? parts[2] : std::string_view();
  std::vector<unsigned char> bytes(package.begin(), package.end());

  (void)verify_minisign(parts[0], parts[1], bytes);
  const std::string key = halvoran::test::base64_encode(parts[0]);
  const std::string signature = halvoran::test::base64_encode(parts[1]);
  if (!verify_minisign(key, signature, bytes)) return 0;
  bytes.push_back(0);
  fuzz::check(!verify_minisign(key, signature, bytes), "a changed package fails");
  return 0;
}
