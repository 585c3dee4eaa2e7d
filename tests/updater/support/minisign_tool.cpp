/*
 * Builds minisign command lines, runs them through the shell and hands keys and signatures back as
 * Base64 of the whole files. Signing and checking work on the paths in a MinisignKey, so its files
 * must still exist at that time.
 */
#include "support/minisign_tool.h"

#include <cstdlib>

#include "support/test_tools.h"

namespace halvoran::test {

MinisignKey make_minisign_key(const std::filesystem::path& folder, const std::string& name) {
  MinisignKey key{folder / (name + ".pub"), folder / (name + ".key"), {}};
  // -W leaves out the password, so no prompt holds up the test, and -f overwrites an earlier pair.
  run_command("minisign -G -W -f -p " + key.public_key.string() + " -s " + key.secret_key.string() + " >/dev/null");
  key.pubkey_base64 = base64_encode(read_file(key.public_key));
  return key;
}

std::string minisign_sign(const MinisignKey& key, const std::filesystem::path& file, bool legacy) {
  // The two kinds get different suffixes, so both can lie beside one file.
  const auto sig = file.string() + (legacy ? ".legacy.minisig" : ".minisig");
  run_command(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + key.secret_key.string() + " -m " +
              file.string() + " -x " + sig + " >/dev/null");
  return base64_encode(read_file(sig));
}

bool minisign_accepts(const MinisignKey& key, const std::filesystem::path& file,
                      const std::filesystem::path& signature_file) {
  const std::string cmd = "minisign -V -q -p " + key.public_key.string() + " -m " + file.string() + " -x " +
                          signature_file.string() + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace halvoran::test
