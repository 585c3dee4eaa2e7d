// Stand-in for the update checks until the self-update module provides them: both do nothing.
#include "src/updater/update_checks.h"

namespace halvoran {

void startup_update_check(platform::AppHandle, bool) {}
void manual_update_check(platform::AppHandle) {}

}  // namespace halvoran
