/*
 * Makes a short-lived CA and two server certificates by running openssl. The CA comes first,
 * because issue() signs with the ca.pem and ca.key it finds in the folder.
 */
#include "support/test_pki.h"

#include "support/test_tools.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace halvoran::test {

namespace {

void issue(const std::filesystem::path& dir, const std::string& name, const std::string& san) {
  const std::string d = dir.string();
  // The temporary stream is closed at the end of this statement, so the extension file is complete
  // before openssl reads it.
  std::ofstream(dir / (name + ".ext")) << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\n";
  run_command("openssl req -new -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout " + d + "/" + name +
              ".key -out " + d + "/" + name + ".csr 2>/dev/null");
  run_command("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/ca.pem -CAkey " + d +
              "/ca.key -CAcreateserial -days 2 -sha256 -extfile " + d + "/" + name + ".ext -out " + d + "/" +
              name + ".pem 2>/dev/null");
}

}  // namespace

TestPki make_test_pki(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::string d = folder.string();
  run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Halvoran Test CA' -keyout " + d +
              "/ca.key -out " + d + "/ca.pem 2>/dev/null");
  issue(folder, "localhost", "DNS:localhost,IP:127.0.0.1");
  // Signed by the same CA as the localhost certificate, so a client that trusts the CA can refuse
  // this one for its host name alone.
  issue(folder, "other", "DNS:other.invalid");
  return {folder / "ca.pem", folder / "localhost.pem", folder / "localhost.key", folder / "other.pem",
          folder / "other.key"};
}

}  // namespace halvoran::test
