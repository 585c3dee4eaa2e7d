// Real processes of a GTK program with the single-instance guard (under Xvfb): a later launch
// hands its arguments and working directory to the running instance and ends with 0 without
// starting; once the running instance is killed, the next launch becomes the instance. A flood
// of idle connections does not stop a later launch; a running instance that does not answer
// (stopped) ends a later launch within its deadline with its code and text.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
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

}  // namespace
