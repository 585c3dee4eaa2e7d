// Starts an installer program with its parameters, detached, without a shell: each parameter
// becomes one argument of the new process (posix_spawn; a bare program name is looked up in
// PATH). When no process could be started (no such program, not executable, not a format this
// system runs) it says why: "installer did not start: <system error text> at path <program>".
#pragma once

#include <expected>
#include <string>

#include "platform/updater/installer_command.h"

namespace platform::updater {

std::expected<void, std::string> spawn_installer(const InstallerCommand& command);

}  // namespace platform::updater
