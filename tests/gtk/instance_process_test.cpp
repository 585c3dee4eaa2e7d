// Real processes of a GTK program with the single-instance guard (under Xvfb): a later launch
// hands its arguments and working directory to the running instance and ends with 0 without
// starting; once the running instance is killed, the next launch becomes the instance. A flood
// of idle connections does not stop a later launch; a running instance that does not answer
// (stopped) ends a later launch within its deadline with its code and text. Launches started
// together, from a clean start or after a killed instance, give exactly one instance every time;
// a running instance whose socket file is removed or replaced still takes later launches; without
// a runtime folder, folders another user made in the temp folder do not stop the program, and a
// socket left listening in the guard folder is replaced by the first launch. Only the primary
// instance opens a display: a later launch without one hands over, a first one fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/facilities/single_instance.h"
#include "tests/gtk/socket_client.h"

extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;

  std::string line() {
    char buffer[4096];
    if (!out || !std::fgets(buffer, sizeof buffer, out)) return "<eof>";
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string rest() {
    std::string all;
    for (std::string l = line(); l != "<eof>"; l = line()) all += l + "\n";
    return all;
  }
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) std::fclose(out);
    out = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void kill_now() {
    ::kill(pid, SIGKILL);
    wait();
  }
};

// Standard output (and, with `with_stderr`, standard error) comes back through the pipe.
Child launch(const std::vector<std::string>& args, const std::filesystem::path& cwd, bool with_stderr = false) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  if (with_stderr) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  std::string program = INSTANCE_APP;
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (auto& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  child.out = fdopen(pipe_fds[0], "r");
  return child;
}

// A fresh home with its XDG folders, set in this process's environment (the children inherit it).
std::filesystem::path fresh_home(const std::string& name) {
  auto home = std::filesystem::temp_directory_path() / ("trellis_" + name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home / "runtime");
  std::filesystem::create_directories(home / "work dir");
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  return home;
}

TEST(InstanceProcess, ALaterLaunchHandsOverAndAKilledInstanceIsReplaced) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (xvfb-run)";
  auto home = fresh_home("instance");

  Child first = launch({}, home);
  ASSERT_EQ(first.line(), "ready");

  Child link = launch({"HALVORAN://stations/a/../b"}, home / "work dir");
  EXPECT_EQ(link.rest(), "");
  EXPECT_EQ(link.wait(), 0);
  EXPECT_EQ(first.line(), "event [\"halvoran://stations/b\"]");
  EXPECT_EQ(first.line(), "later cwd=" + (home / "work dir").string() + " [HALVORAN://stations/a/../b]");

  Child many = launch({"a|b", "", "two words", "halvoran://alerts"}, home);
  EXPECT_EQ(many.rest(), "");
  EXPECT_EQ(many.wait(), 0);
  EXPECT_EQ(first.line(), "later cwd=" + home.string() + " [a|b] [] [two words] [halvoran://alerts]");

  first.kill_now();  // its socket file stays behind
  Child next = launch({}, home);
  EXPECT_EQ(next.line(), "ready");
  Child after = launch({"x"}, home);
  EXPECT_EQ(after.wait(), 0);
  EXPECT_EQ(next.line(), "later cwd=" + home.string() + " [x]");
  next.kill_now();
  std::filesystem::remove_all(home);
}

TEST(InstanceProcess, OnlyThePrimaryInstanceOpensADisplay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (xvfb-run)";
  auto home = fresh_home("instance_display");
  const std::string display = std::getenv("DISPLAY");
  Child first = launch({}, home);
  ASSERT_EQ(first.line(), "ready");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Child later = launch({"halvoran://alerts"}, home, true);
  EXPECT_EQ(later.rest(), "");
  EXPECT_EQ(later.wait(), 0);
  EXPECT_EQ(first.line(), "event [\"halvoran://alerts\"]");
  EXPECT_EQ(first.line(), "later cwd=" + home.string() + " [halvoran://alerts]");
  first.kill_now();
  Child alone = launch({}, home, true);
  EXPECT_NE(alone.rest().find("cannot open a display for GTK"), std::string::npos);
  EXPECT_EQ(alone.wait(), 3);
  setenv("DISPLAY", display.c_str(), 1);
  std::filesystem::remove_all(home);
}

TEST(InstanceProcess, AFloodDoesNotStopALaterLaunchAndAnInstanceThatDoesNotAnswerEndsIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (xvfb-run)";
  auto home = fresh_home("instance_flood");
  Child first = launch({}, home);  // with the usual limit of open files
  ASSERT_EQ(first.line(), "ready");

  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  std::vector<int> flood;
  for (size_t i = 0; i < std::min<size_t>(1000, files.rlim_cur - 64); ++i) {
    flood.push_back(gtk_test::connect_to(home / "runtime" / "trellis-org.example.instance.sock"));
  }
  Child during = launch({"during the flood"}, home);
  EXPECT_EQ(during.wait(), 0);
  EXPECT_EQ(first.line(), "later cwd=" + home.string() + " [during the flood]");
  for (int fd : flood) close(fd);

  ::kill(first.pid, SIGSTOP);  // holds the guard, answers nothing
  Child unanswered = launch({"while stopped"}, home, true);
  std::string said = unanswered.rest();
  EXPECT_EQ(unanswered.wait(), platform::kUnansweredLaunchExitCode);
  EXPECT_NE(said.find(platform::unanswered_launch_message("Instance") + "\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("ready"), std::string::npos) << said;
  ::kill(first.pid, SIGCONT);

  // The launch that gave up is not acted on; the next one is.
  Child after = launch({"after"}, home);
  EXPECT_EQ(after.wait(), 0);
  EXPECT_EQ(first.line(), "later cwd=" + home.string() + " [after]");
  first.kill_now();
  std::filesystem::remove_all(home);
}

// The number of race trials: INSTANCE_RACE_TRIALS, or `usual`.
int race_trials(int usual) {
  const char* value = std::getenv("INSTANCE_RACE_TRIALS");
  return value ? std::atoi(value) : usual;
}

// Starts `count` launches that take the guard at the same moment (after their start-up);
// returns how many became the instance (said "ready"). Every other launch must have ended with
// 0, handed over. The instances are killed before returning.
int instances_of_simultaneous_launches(int count, const std::filesystem::path& home) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long at = (now.tv_sec + 2) * 1'000'000'000LL + now.tv_nsec;
  setenv("INSTANCE_APP_GUARD_AT", std::to_string(at).c_str(), 1);
  std::vector<Child> launches;
  for (int i = 0; i < count; ++i) launches.push_back(launch({"launch " + std::to_string(i)}, home));
  unsetenv("INSTANCE_APP_GUARD_AT");
  std::vector<Child*> instances;
  for (auto& child : launches) {
    if (child.line() == "ready") instances.push_back(&child);
    else EXPECT_EQ(child.wait(), 0);
  }
  for (Child* instance : instances) instance->kill_now();
  return int(instances.size());
}

TEST(InstanceProcess, LaunchesStartedTogetherGiveExactlyOneInstance) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (xvfb-run)";
  auto home = fresh_home("instance_race");
  const int trials = race_trials(10);
  int clean_faults = 0, killed_faults = 0;
  for (int trial = 0; trial < trials; ++trial) {
    // From a clean start: no files of an earlier instance.
    std::filesystem::remove_all(home / "runtime");
    std::filesystem::create_directories(home / "runtime");
    int clean = instances_of_simultaneous_launches(4, home);
    clean_faults += clean != 1;
    // After a killed instance, whose socket file and lock file stay behind.
    Child first = launch({}, home);
    ASSERT_EQ(first.line(), "ready");
    first.kill_now();
    int after_kill = instances_of_simultaneous_launches(4, home);
    killed_faults += after_kill != 1;
  }
  std::printf("race: %d trials of 4 launches from a clean start: %d without exactly one instance; "
              "after a killed instance: %d\n", trials, clean_faults, killed_faults);
  EXPECT_EQ(clean_faults, 0);
  EXPECT_EQ(killed_faults, 0);
  std::filesystem::remove_all(home);
}

// A cleaner that removes the socket file, or puts something else in its place: the running
// instance binds again, and the next launch is handed over to it.
TEST(InstanceProcess, ARemovedOrReplacedSocketFileIsBoundAgain) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (xvfb-run)";
  auto home = fresh_home("instance_removed");
  const auto socket_path = home / "runtime" / "trellis-org.example.instance.sock";
  Child first = launch({}, home);
  ASSERT_EQ(first.line(), "ready");
  const struct {
    const char* what;
    void (*change)(const std::filesystem::path&);
  } cases[] = {
      {"removed", [](const std::filesystem::path& path) { std::filesystem::remove(path); }},
      {"replaced by a file", [](const std::filesystem::path& path) {
         std::filesystem::remove(path);
         std::ofstream(path) << "x";
       }},
  };
  for (const auto& c : cases) {
    c.change(socket_path);
    Child later = launch({c.what}, home);
    if (later.line() == "ready") {
      ADD_FAILURE() << c.what << ": a second instance started";
      later.kill_now();
      continue;
    }
    EXPECT_EQ(later.wait(), 0) << c.what;
    EXPECT_EQ(first.line(), "later cwd=" + home.string() + " [" + c.what + "]");
  }
  first.kill_now();
  std::filesystem::remove_all(home);
}

// A socket left in the guard folder of the cache folder that listens with its backlog full: the
// first launch takes the lock and becomes the instance at once, and the next one is handed over
// to it.
TEST(InstanceProcess, ASocketLeftListeningInTheGuardFolderIsReplaced) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (xvfb-run)";
  auto home = fresh_home("instance_left");
  unsetenv("XDG_RUNTIME_DIR");
  const auto folder = home / "cache" / "org.example.instance" / "instance";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder / "org.example.instance.sock").c_str());
  int left = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(left, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(left, 0), 0);
  std::vector<int> queued;
  bool full = false;
  while (!full && queued.size() < 64) {
    queued.push_back(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
    full = connect(queued.back(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
  }
  ASSERT_TRUE(full) << "the backlog never filled";

  Child first = launch({}, home, true);
  ASSERT_EQ(first.line(), "ready");
  Child later = launch({"x"}, home);
  EXPECT_EQ(later.wait(), 0);
  EXPECT_EQ(first.line(), "later cwd=" + home.string() + " [x]");
  first.kill_now();
  for (int fd : queued) close(fd);
  close(left);
  std::filesystem::remove_all(home);
}

// Without XDG_RUNTIME_DIR the guard's files go to a private folder under the user's cache
// folder, so folders that another user made first in the shared temp folder change nothing;
// a cache folder too deep for a socket's path works as well.
TEST(InstanceProcess, WithoutARuntimeFolderOtherUsersFoldersInTempDoNotStopTheProgram) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (xvfb-run)";
  if (getuid() != 0) GTEST_SKIP() << "needs root to make folders of another user";
  auto home = fresh_home("instance_fallback");
  const uid_t other = 4242;
  auto shared_temp = home / "tmp";
  std::filesystem::create_directories(shared_temp);
  chmod(shared_temp.c_str(), 01777);
  for (std::string name : {"trellis-" + std::to_string(getuid()), std::string("org.example.instance"),
                           std::string("trellis-org.example.instance")}) {
    auto squatted = shared_temp / name;
    std::filesystem::create_directories(squatted);
    ASSERT_EQ(chown(squatted.c_str(), other, other), 0);
    chmod(squatted.c_str(), 0777);
  }
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", shared_temp.c_str(), 1);
  const std::filesystem::path deep_cache = home / std::string(120, 'c') / "cache";
  for (const auto& cache : {home / "cache", deep_cache}) {
    std::filesystem::create_directories(cache);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    Child first = launch({}, home, true);
    ASSERT_EQ(first.line(), "ready") << cache;
    Child later = launch({"x"}, home);
    EXPECT_EQ(later.wait(), 0);
    EXPECT_EQ(first.line(), "later cwd=" + home.string() + " [x]");
    first.kill_now();
  }
  unsetenv("TMPDIR");
  std::filesystem::remove_all(home);
}

}  // namespace
