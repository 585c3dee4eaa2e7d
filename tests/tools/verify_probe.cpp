// verify_probe PUBKEY_BASE64 SIGNATURE_BASE64 FILE
// Checks FILE against the minisign signature with the public key as the updater does and
// prints "ok" or the verification error text (exit status 1).
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "platform/updater/minisign_verify.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: verify_probe PUBKEY_BASE64 SIGNATURE_BASE64 FILE\n";
    return 2;
  }
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[3] << "\n";
    return 2;
  }
  const std::vector<unsigned char> data(std::istreambuf_iterator<char>(in), {});
  auto ok = platform::updater::verify_minisign(argv[1], argv[2], data);
  std::cout << (ok ? std::string("ok") : ok.error()) << "\n";
  return ok ? 0 : 1;
}
