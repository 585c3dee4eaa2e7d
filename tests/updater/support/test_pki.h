// A throw-away public-key set-up for the updater's tests, made with the openssl command in a
// given folder: a test CA, a server certificate for "localhost" and 127.0.0.1, and one for
// another host name, all signed by that CA.
#pragma once

#include <filesystem>

namespace halvoran::test {

struct TestPki {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert, server_key;          // localhost, 127.0.0.1
  std::filesystem::path other_host_cert, other_host_key;  // other.invalid only
};

// Runs openssl; throws std::runtime_error when a step fails.
TestPki make_test_pki(const std::filesystem::path& folder);

}  // namespace halvoran::test
