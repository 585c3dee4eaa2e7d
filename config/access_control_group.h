// The access-control group of the configuration record: the permission state that the shell
// consults for every command a page sends. Its tables are filled in by the access-control code.
#pragma once

namespace halvoran::config {

struct AccessControlGroup {};

}  // namespace halvoran::config
