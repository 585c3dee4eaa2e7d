// What a failed load of a web page says: whether it failed on the network, where a later attempt
// may succeed, rather than by a decision of the engine or of the window's own handler.
#pragma once

#include <glib.h>

namespace platform::gtk {

// True for a failure on the way to or from the server: a name that does not resolve, a connection
// that cannot be made, times out, is closed or reset (before the answer, after its headers or in
// its body), a TLS handshake that fails or a certificate the engine refuses, a proxy that fails,
// an answer that breaks the protocol. False for a load refused by a policy decision or the
// content filter, a content type the engine does not show, and a load cancelled or replaced by a
// newer navigation.
bool is_network_failure(const GError* error);

}  // namespace platform::gtk
