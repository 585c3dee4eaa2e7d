// The bare WebKitGTK program of the benchmark: one window, one web view, the page served from
// a custom scheme, and a message handler with replies. Usage: bare_webkit_page <html> <mode>
#include <webkit2/webkit2.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include "bench/gtk/bench_page_script.h"

// Loads the HTML file into one string, serves it for each request of the bench scheme and lets an
// injected script report back. The script posts texts to on_message, which answers pong to each; a
// text other than ping is the result, so it is printed with the memory figure and ends the main
// loop. Scheme, script and message handler are all in place before the page is loaded.
static std::string page;

static void serve(WebKitURISchemeRequest* request, gpointer) {
  // The stream borrows the bytes of page without copying or freeing them, so the string has to
  // stay unchanged while a request is being read.
  GInputStream* stream = g_memory_input_stream_new_from_data(page.data(), gssize(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, gint64(page.size()), "text/html");
  g_object_unref(stream);
}

static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  if (std::strcmp(text, "ping") != 0) {
    std::printf("%s\nrss %ld\n", text, bench_gtk::rss_kb());
    std::fflush(stdout);
    gtk_main_quit();
  }
  // The result is answered too: gtk_main_quit only takes effect once control is back in the main
  // loop.
  JSCValue* pong = jsc_value_new_string(jsc_value_get_context(value), "pong");
  webkit_script_message_reply_return_value(reply, pong);
  g_object_unref(pong);
  g_free(text);
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  gtk_init(&argc, &argv);
  std::ifstream in(argv[1], std::ios::binary);
  page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script = bench_gtk::page_script(argv[2], "function (t) { return window.webkit.messageHandlers.bench.postMessage(t); }");
  webkit_user_content_manager_add_script(content, webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  // Connected before the name is registered, so that no message can arrive without a handler.
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_main();
}
