// What a failed load of a web page says: whether it failed on the network, where a later attempt
// may succeed, rather than by a decision of the engine or of the window's own handler; and which
// answers say the same of a server that is there.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

namespace platform::gtk {

// True for a failure on the way to or from the server: a name that does not resolve, a connection
// that cannot be made, times out, is closed or reset (before the answer, after its headers or in
// its body), a TLS handshake that fails or a certificate the engine refuses, a proxy that fails,
// an answer that breaks the protocol. False for a load refused by a policy decision or the
// content filter, a content type the engine does not show, and a load cancelled or replaced by a
// newer navigation.
bool is_network_failure(const GError* error);

// True for a response decision on an answer of a gateway whose service is down or restarting, or
// of a service that cannot serve for now: 502, 503, 504. Any other status is the server's own page.
bool is_unavailable_answer(WebKitPolicyDecision* answer);

}  // namespace platform::gtk
