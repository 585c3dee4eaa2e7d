/*
 * Serves a page's local URIs from the app's assets. Registration hands WebKit a heap copy of the
 * asset callback; for each request on_request calls it, lets local_response choose status, body
 * and type, and wraps the result in a WebKit response. local_response itself touches no WebKit
 * object, so the lookup rules stand apart from the GObject handling.
 */
#include "platform/backend/gtk/local_scheme.h"

#include "platform/core/local_content.h"
#include "platform/url/url.h"

namespace platform::gtk {
namespace {

using AssetsFn = std::function<std::shared_ptr<const AssetSource>()>;

// Decodes in one pass, so decoded text is not decoded again: "%2541" gives "%41". A '%' without
// two hex digits after it stays as it is, as in "100%" or "%zz".
std::string percent_decoded(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      // "%C3" is 12 * 16 + 3 = 195, one raw byte; a UTF-8 character takes several such escapes.
      out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& assets_fn = *static_cast<AssetsFn*>(data);
  std::shared_ptr<const AssetSource> assets = assets_fn();
  LocalResponse answer = local_response(assets.get(), webkit_uri_scheme_request_get_uri(request));

  size_t size = answer.body.size();
  // g_bytes_new copies the body, so the stream may be read after `answer` is gone. Each later
  // object holds its own reference to the one before, hence the unref after each step.
  GBytes* bytes = g_bytes_new(answer.body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, guint(answer.status),
                                        answer.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(
      response, answer.content_type.empty() ? "text/plain" : answer.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

LocalResponse local_response(const AssetSource* assets, std::string_view uri) {
  auto url = url::Url::parse(uri);
  if (!assets || !url || !is_local_content(*url)) return {};
  // Decoded only after parsing, so an escaped '?' or '#' stays part of the path instead of
  // starting a query or fragment.
  std::string path = percent_decoded(url->pathname());
  if (path.empty() || path == "/") path = "/index.html";
  auto asset = assets->get(path);
  if (!asset) return {};
  return {200, std::move(asset->bytes), std::move(asset->content_type)};
}

void register_local_scheme(WebKitWebContext* context, AssetsFn assets) {
  std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         new AssetsFn(std::move(assets)),
                                         [](gpointer data) { delete static_cast<AssetsFn*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace platform::gtk
