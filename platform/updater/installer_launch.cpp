#include "platform/updater/installer_launch.h"

#include <cstring>
#include <vector>

#include <spawn.h>
#include <sys/types.h>

#include <fmt/format.h>

extern char** environ;

namespace platform::updater {
namespace {

std::unexpected<std::string> not_started(int error, const std::string& program) {
  return std::unexpected(fmt::format("installer did not start: {} at path {}", std::strerror(error), program));
}

}  // namespace

std::expected<void, std::string> spawn_installer(const InstallerCommand& command) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& p : command.parameters) argv.push_back(const_cast<char*>(p.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  if (const int error = posix_spawnattr_init(&attr); error != 0) return not_started(error, command.program);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // its own session: it outlives us
  pid_t pid = 0;
  // The C library reports a failed exec of the new process here, not only a failed fork.
  const int error = posix_spawnp(&pid, command.program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return not_started(error, command.program);
  return {};
}

}  // namespace platform::updater
