// What a failed load of a web page says about the network: whether its server could not be
// reached at all (as opposed to a refusal, a cancellation or a broken answer).
#pragma once

#include <glib.h>

namespace platform::gtk {

// True for a failed name resolution, a refused connection, an unreachable host or network and
// a connection that timed out.
bool is_unreachable_error(const GError* error);

}  // namespace platform::gtk
