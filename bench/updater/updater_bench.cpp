// Throughput of the updater's two heavy steps against the reference tools, in one run:
// minisign verification of a 100 MB package (ours in memory, prehashed and legacy, against
// `minisign -V`), and the download of that package over loopback HTTPS (ours against `curl`),
// with the download's peak memory (the server runs in a child process). Each round runs ours
// and the reference tools one after the other, so a busy machine slows all of them alike; the
// speeds are medians over the rounds, the ratios medians of the rounds' own ratios.
//
//   updater_bench [verify] [download] [--rounds N]     (both steps, 7 rounds by default)
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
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

double seconds_of(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds per round of every contestant; each round runs all of them once, in turn.
using Times = std::vector<std::vector<double>>;
Times time_rounds(int rounds, const std::vector<std::function<void()>>& contestants) {
  Times times(contestants.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < contestants.size(); ++i) times[i].push_back(seconds_of(contestants[i]));
  }
  return times;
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

// Our speed against a peer's: both medians, and the median of the rounds' ratios.
void report(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs, const char* peer) {
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(theirs[i] / ours[i]);
  const double mb = kSize / 1e6;
  std::printf("%-28s ours %7.1f MB/s   %-12s %7.1f MB/s   ratio %.2f (%.2f to %.2f)\n", what, mb / median(ours), peer,
              mb / median(theirs), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
}

void bench_verify(const std::filesystem::path& folder, const std::filesystem::path& package_file,
                  const std::vector<unsigned char>& package, int rounds) {
  const MinisignKey key = make_minisign_key(folder, "bench");
  const std::string minisign_cmd = "minisign -V -q -p " + key.public_key.string() + " -m " + package_file.string();
  for (const bool legacy : {false, true}) {
    const std::string sig = minisign_sign(key, package_file, legacy);
    const std::string sig_file = package_file.string() + (legacy ? ".legacy.minisig" : ".minisig");
    const auto t = time_rounds(rounds, {
        [&] { if (!platform::updater::verify_minisign(key.pubkey_base64, sig, package)) std::exit(1); },
        [&] { shell(minisign_cmd + " -x " + sig_file + " >/dev/null"); },
    });
    report(legacy ? "verify, legacy (Ed)" : "verify, prehashed (ED)", t[0], t[1], "minisign -V");
  }
}

void bench_download(const std::filesystem::path& folder, const std::string& package_text, int rounds) {
  // The server runs in a child process, so its copy of the package is not counted here.
  const TestPki pki = make_test_pki(folder / "pki");
  ::setenv("SSL_CERT_FILE", pki.ca_cert.c_str(), 1);
  int port_pipe[2];
  if (::pipe(port_pipe) != 0) std::exit(1);
  const pid_t server_pid = ::fork();
  if (server_pid == 0) {
    // Each answer copies the package before its first byte goes out. Kept in one heap that is
    // never given back, the copy reuses the same memory from request to request instead of
    // faulting in fresh pages, a cost that would only pad both sides' times alike.
    if (!::mallopt(M_ARENA_MAX, 1) || !::mallopt(M_MMAP_MAX, 0) || !::mallopt(M_TRIM_THRESHOLD, INT_MAX)) ::_exit(1);
    HttpsServer server(pki.server_cert, pki.server_key, [&](const Request&) { return Response{200, package_text}; });
    const uint16_t port = server.port();
    (void)!::write(port_pipe[1], &port, sizeof port);
    ::pause();
    ::_exit(0);
  }
  uint16_t port = 0;
  if (::read(port_pipe[0], &port, sizeof port) != sizeof port) std::exit(1);
  const std::string url = "https://localhost:" + std::to_string(port) + "/package.exe";
  platform::updater::Update update;
  update.download_url = *platform::url::Url::parse(url);
  // Peak memory above the start of one download of ours, in KiB.
  const auto download_peak_kib = [&] {
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak-memory mark here
    const long before = status_kib("VmRSS:");
    auto got = platform::updater::download_package(update, {}, {});
    if (!got || got->size() != kSize) std::exit(1);
    return status_kib("VmHWM:") - before;
  };
  // An untimed first download: it also pages in the TLS libraries and sets up their state, and
  // warms the server, so no contestant pays for a first request.
  const long first_peak = download_peak_kib();
  long later_peak = 0;
  // curl keeping nothing, and curl keeping the package (in a file) as we do (in memory).
  const std::string curl = "curl -sS --fail --cacert " + pki.ca_cert.string() + " " + url + " -o ";
  const auto t = time_rounds(rounds, {
      [&] { later_peak = std::max(later_peak, download_peak_kib()); },
      [&] { shell(curl + "/dev/null"); },
      [&] { shell(curl + (folder / "copy.exe").string()); },
  });
  report("download, loopback HTTPS", t[0], t[1], "curl >null");
  report("download, loopback HTTPS", t[0], t[2], "curl >file");
  std::printf("download peak memory above the start: first %.1f%%, later at most %.1f%% of the package size\n",
              100.0 * first_peak * 1024.0 / kSize, 100.0 * later_peak * 1024.0 / kSize);
  ::kill(server_pid, SIGTERM);
  ::waitpid(server_pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  bool verify = false, download = false;
  int rounds = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "verify") == 0) {
      verify = true;
    } else if (std::strcmp(argv[i], "download") == 0) {
      download = true;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [verify] [download] [--rounds N]\n", argv[0]);
      return 2;
    }
  }
  if (!verify && !download) verify = download = true;

  const auto folder = fresh_folder("updater-bench");
  const auto package_file = folder / "package.exe";
  {
    std::string data(kSize, '\0');
    data[0] = 'M', data[1] = 'Z';
    for (size_t i = 2; i < kSize; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 11);
    write_file(package_file, data);
  }
  const std::string package_text = read_file(package_file);
  std::printf("package: %zu bytes, medians of %d rounds\n", kSize, rounds);
  if (verify) bench_verify(folder, package_file, {package_text.begin(), package_text.end()}, rounds);
  if (download) bench_download(folder, package_text, rounds);
  std::filesystem::remove_all(folder);
  return 0;
}
