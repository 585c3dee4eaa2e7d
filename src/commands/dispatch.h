// The shell's IPC command dispatcher: recognises the six commands by exact name, decodes their
// arguments with the platform's error texts, runs the command and answers the call.
#pragma once

#include "platform/core/ipc.h"

namespace halvoran {

// True: the name is one of the six and the call has been answered. False: not ours; the call is
// neither answered nor kept (the platform answers "Command {} not found").
bool dispatch_command(platform::InvokeCall& call);

}  // namespace halvoran
