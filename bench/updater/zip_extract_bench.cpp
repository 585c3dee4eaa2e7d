// Peak memory and time of extracting hostile ZIP packages under the updater's default limits:
// entries that claim 3 GiB and 30 GiB, a 2 MB deflate bomb (2 GiB of zeros) with true headers,
// the same bomb claiming 1000 bytes, and an honest 512 MiB entry for comparison. Each extraction
// runs in a child process of its own (into a fresh folder under $TMPDIR, removed afterwards), so
// its peak resident set is its own.
//
//   zip_extract_bench
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/updater/installer_files.h"
#include "platform/updater/updater.h"
#include "platform/updater/zip_extract.h"
#include "support/zip_maker.h"

namespace {

using namespace halvoran::test;

struct Case {
  const char* name;
  std::string archive;
};

void run(const Case& c) {
  const auto folder = platform::updater::user_temp_folder() / ("zip-extract-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::fflush(stdout);  // the child must not print what the parent still holds
  const pid_t child = ::fork();
  if (child == 0) {
    const platform::updater::UpdateLimits limits;
    const auto start = std::chrono::steady_clock::now();
    const auto bytes = std::span(reinterpret_cast<const unsigned char*>(c.archive.data()), c.archive.size());
    const auto result = platform::updater::extract_zip(bytes, folder, {limits.extracted_bytes, limits.archive_entries});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-28s %9zu bytes  %6.2f s  %s\n", c.name, c.archive.size(), seconds,
                result ? "extracted" : result.error().c_str());
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  std::printf("%-28s peak RSS %ld kB\n", "", usage.ru_maxrss);
  std::filesystem::remove_all(folder);
}

}  // namespace

int main() {
  const uint64_t GiB = uint64_t{1} << 30, MiB = uint64_t{1} << 20;
  const std::vector<Case> cases = {
      {"claims 3 GiB", make_zip_claiming("setup.exe", "MZ", 3 * GiB)},
      {"claims 30 GiB", make_zip_claiming("setup.exe", "MZ", 30 * GiB)},
      {"2 MB bomb, true headers", make_deflate_bomb("setup.exe", 2 * GiB)},
      {"2 MB bomb, claims 1000", make_deflate_bomb("setup.exe", 2 * GiB, 1000)},
      {"512 MiB of zeros, in limits", make_deflate_bomb("setup.exe", 512 * MiB)},
  };
  for (const auto& c : cases) run(c);
}
