// Runs the benchmark programs in turns and compares each with the bare one: cold start to the
// first painted frame of the start page (measured from spawning until the program reports it),
// the UI process's RSS at that moment, and the page→native→page round trip. The program's own
// start-up (shell_page) is measured for the first two; it has no round trip of its own.
// Usage (under a display and a session bus, as the program runs):
//   xvfb-run -a dbus-run-session startup_bench [rounds] [ipc round trips]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
  double ms = 0;
  double value = 0;  // the reported number (µs per round trip for "ipc")
  long rss_kb = 0;
};

Run run_once(const std::string& program, const std::string& mode) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string page = START_PAGE;
  std::vector<char*> argv{const_cast<char*>(program.c_str()), page.data(), const_cast<char*>(mode.c_str()), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  Run run;
  char line[256];
  while (std::fgets(line, sizeof line, out)) {
    if (std::string(line).rfind("painted", 0) == 0) {
      run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    std::sscanf(line, "ipc %lf", &run.value);
    std::sscanf(line, "rss %ld", &run.rss_kb);
  }
  std::fclose(out);
  int status = 0;
  waitpid(pid, &status, 0);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  std::string trips = argc > 2 ? argv[2] : "1000";
  auto home = std::filesystem::temp_directory_path() / ("trellis_bench_" + std::to_string(getpid()));
  for (const char* sub : {"config", "data", "cache", "runtime"}) std::filesystem::create_directories(home / sub);
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // The shell's start-up update check goes to a closed loopback port.
  setenv("HALVORAN_UPDATER_URL", "https://127.0.0.1:9/update.json", 1);

  enum { kPlatform, kShell, kBare, kPrograms };
  const std::string programs[kPrograms] = {PLATFORM_PAGE, SHELL_PAGE, BARE_PAGE};
  std::vector<double> paint[kPrograms], rss[kPrograms], ipc[kPrograms];
  for (int r = 0; r < rounds; ++r) {
    for (int p = 0; p < kPrograms; ++p) {
      Run run = run_once(programs[p], "paint");
      paint[p].push_back(run.ms);
      rss[p].push_back(double(run.rss_kb));
      if (p != kShell) ipc[p].push_back(run_once(programs[p], "ipc " + trips).value);
    }
  }
  std::string title = "median of " + std::to_string(rounds) + " runs";
  std::printf("%-28s %10s %10s %10s %8s %8s\n", title.c_str(), "platform", "shell", "bare", "p/bare",
              "s/bare");
  auto row = [](const char* what, const std::vector<double> (&runs)[kPrograms]) {
    double p = median(runs[kPlatform]), s = median(runs[kShell]), b = median(runs[kBare]);
    if (runs[kShell].empty()) {
      std::printf("%-28s %10.1f %10s %10.1f %8.3f %8s\n", what, p, "-", b, p / b, "-");
    } else {
      std::printf("%-28s %10.1f %10.1f %10.1f %8.3f %8.3f\n", what, p, s, b, p / b, s / b);
    }
  };
  row("start to first paint, ms", paint);
  row("UI process RSS, kB", rss);
  row("IPC round trip, µs", ipc);
  // The rounds run one after the other, so each round's own ratio shows how much the machine moved.
  std::vector<double> ratios;
  for (size_t r = 0; r < ipc[kPlatform].size(); ++r) ratios.push_back(ipc[kPlatform][r] / ipc[kBare][r]);
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty()) {
    std::printf("IPC p/bare of each round: %.3f–%.3f, median %.3f\n", ratios.front(), ratios.back(), median(ratios));
  }
  std::filesystem::remove_all(home);
}
