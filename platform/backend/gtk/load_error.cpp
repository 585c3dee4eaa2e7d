#include "platform/backend/gtk/load_error.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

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

}  // namespace platform::gtk
