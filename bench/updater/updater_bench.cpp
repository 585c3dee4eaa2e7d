// Throughput of the updater's two heavy steps against the reference tools, in one run:
// minisign verification of a 100 MB package (ours in memory, prehashed and legacy, against
// `minisign -V`), and the download of that package over loopback HTTPS (ours against `curl`),
// with the download's peak memory (the server runs in a child process). Best of three runs each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/updater/minisign_verify.h"
#include "platform/updater/updater.h"
#include "support/https_server.h"
#include "support/minisign_tool.h"
#include "support/test_pki.h"
#include "support/test_tools.h"

namespace {

using namespace halvoran::test;
constexpr size_t kSize = 100 * 1000 * 1000;
constexpr int kRuns = 3;

double best_seconds(const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

void report(const char* what, double ours, double theirs, const char* peer) {
  const double mb = kSize / 1e6;
  std::printf("%-28s ours %7.1f MB/s   %-12s %7.1f MB/s   ratio %.2f\n", what, mb / ours, peer, mb / theirs,
              theirs / ours);
}

}  // namespace

int main() {
  const auto folder = fresh_folder("updater-bench");
  const auto package_file = folder / "package.exe";
  {
    std::string data(kSize, '\0');
    data[0] = 'M', data[1] = 'Z';
    for (size_t i = 2; i < kSize; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 11);
    write_file(package_file, data);
  }
  const MinisignKey key = make_minisign_key(folder, "bench");
  const std::string sig_hashed = minisign_sign(key, package_file);
  const std::string sig_legacy = minisign_sign(key, package_file, true);
  const std::string package_text = read_file(package_file);
  const std::vector<unsigned char> package(package_text.begin(), package_text.end());

  std::printf("package: %zu bytes, best of %d runs\n", kSize, kRuns);
  const std::string minisign_cmd = "minisign -V -q -p " + key.public_key.string() + " -m " + package_file.string();
  for (const bool legacy : {false, true}) {
    const std::string& sig = legacy ? sig_legacy : sig_hashed;
    const double ours = best_seconds([&] {
      if (!platform::updater::verify_minisign(key.pubkey_base64, sig, package)) std::exit(1);
    });
    const std::string sig_file = package_file.string() + (legacy ? ".legacy.minisig" : ".minisig");
    const double theirs = best_seconds([&] { shell(minisign_cmd + " -x " + sig_file + " >/dev/null"); });
    report(legacy ? "verify, legacy (Ed)" : "verify, prehashed (ED)", ours, theirs, "minisign -V");
  }

  // The server runs in a child process, so its copy of the package is not counted here.
  const TestPki pki = make_test_pki(folder / "pki");
  ::setenv("SSL_CERT_FILE", pki.ca_cert.c_str(), 1);
  int port_pipe[2];
  if (::pipe(port_pipe) != 0) return 1;
  const pid_t server_pid = ::fork();
  if (server_pid == 0) {
    HttpsServer server(pki.server_cert, pki.server_key, [&](const Request&) { return Response{200, package_text}; });
    const uint16_t port = server.port();
    (void)!::write(port_pipe[1], &port, sizeof port);
    ::pause();
    ::_exit(0);
  }
  uint16_t port = 0;
  if (::read(port_pipe[0], &port, sizeof port) != sizeof port) return 1;
  const std::string url = "https://localhost:" + std::to_string(port) + "/package.exe";
  platform::updater::Update update;
  update.download_url = *platform::url::Url::parse(url);
  long peak_above = 0;
  const double ours = best_seconds([&] {
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak-memory mark here
    const long before = status_kib("VmRSS:");
    auto got = platform::updater::download_package(update, {}, {});
    if (!got || got->size() != kSize) std::exit(1);
    peak_above = std::max(peak_above, status_kib("VmHWM:") - before);
  });
  // curl keeping nothing, and curl keeping the package (in a file) as we do (in memory).
  const std::string curl = "curl -sS --fail --cacert " + pki.ca_cert.string() + " " + url + " -o ";
  const double to_null = best_seconds([&] { shell(curl + "/dev/null"); });
  const double to_file = best_seconds([&] { shell(curl + (folder / "copy.exe").string()); });
  report("download, loopback HTTPS", ours, to_null, "curl >null");
  report("download, loopback HTTPS", ours, to_file, "curl >file");
  std::printf("download peak memory: %.1f MB above the start, %.1f%% of the package size\n", peak_above / 1024.0,
              100.0 * peak_above * 1024.0 / kSize);
  ::kill(server_pid, SIGTERM);
  ::waitpid(server_pid, nullptr, 0);
  std::filesystem::remove_all(folder);
  return 0;
}
