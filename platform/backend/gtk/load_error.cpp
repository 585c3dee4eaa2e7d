#include "platform/backend/gtk/load_error.h"

#include <gio/gio.h>

namespace platform::gtk {

bool is_network_failure(const GError* error) {
  if (!error) return false;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    // Cancelled, an unknown scheme, a missing file: none of them met the network.
    return error->code == WEBKIT_NETWORK_ERROR_FAILED || error->code == WEBKIT_NETWORK_ERROR_TRANSPORT;
  }
  // The engine's decisions: a refusal, the filter, a type it does not show, a plug-in's load.
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR) return false;
  return !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

bool is_unavailable_answer(WebKitPolicyDecision* answer) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(answer));
  const guint status = response ? webkit_uri_response_get_status_code(response) : 0;
  return status == 502 || status == 503 || status == 504;
}

}  // namespace platform::gtk
