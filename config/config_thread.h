// The configuration thread of start-up: builds the configuration record on a thread of its own
// with an 8 MiB stack and waits for it without a time limit. Any failure ends the process:
//   the thread cannot be created  -> "unable to create thread with 8MiB stack: <error>", 101
//   the wait fails                -> "failed to join the configuration thread: <error>", 101
//   the build throws              -> the thread's report, then one line saying that creating
//                                    the generated context failed, 101
//   an allocation fails           -> "memory allocation of <size> bytes failed", abort (no
//                                    clean-up)
#pragma once

#include "config/app_config.h"

namespace halvoran::config {

using ContextBuilder = AppConfig (*)(const LocalAssets&);

AppConfig build_config_on_thread(const LocalAssets& assets,
                                 ContextBuilder build = generated_context);

}  // namespace halvoran::config
