#include "platform/updater/installer_launch.h"

#include <vector>

#include <spawn.h>
#include <sys/types.h>

extern char** environ;

namespace platform::updater {

void spawn_installer(const InstallerCommand& command) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& p : command.parameters) argv.push_back(const_cast<char*>(p.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // its own session: it outlives us
  pid_t pid = 0;
  posix_spawnp(&pid, command.program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
}

}  // namespace platform::updater
