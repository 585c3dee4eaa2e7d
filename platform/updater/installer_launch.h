// Starts an installer program with its parameters, detached, without a shell: each parameter
// becomes one argument of the new process (posix_spawn; a bare program name is looked up in
// PATH). The result is not reported: an installer that fails to start is not the caller's
// business any more.
#pragma once

#include "platform/updater/installer_command.h"

namespace platform::updater {

void spawn_installer(const InstallerCommand& command);

}  // namespace platform::updater
