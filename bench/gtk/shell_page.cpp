// The program's own start-up as the benchmark's third program: the shell assembled and built as
// halvoran_desktop does it (facilities, configuration thread, settings, main window, tray, update
// check), with one more main-frame script that reports the start page's first painted frame
// through a message handler of its own. Usage: shell_page <html> paint (the page argument is
// unused: the start page comes from the compiled-in assets, built from the same file).
#include <cstdio>
#include <string>

#include <webkit2/webkit2.h>

#include "bench/gtk/bench_page_script.h"
#include "config/config_thread.h"
#include "platform/backend/gtk/gtk_backend.h"
#include "platform/backend/gtk/webview_window.h"
#include "src/lib/run.h"
#include "src/lib/setup.h"

namespace {

gboolean on_signal(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer data) {
  char* text = jsc_value_to_string(value);
  std::printf("%s\nrss %ld\n", text, bench_gtk::rss_kb());
  std::fflush(stdout);
  g_free(text);
  webkit_script_message_reply_return_value(reply, jsc_value_new_null(jsc_value_get_context(value)));
  static_cast<platform::AppHandle*>(data)->exit_app(0);
  return TRUE;
}

// Adds the reporting script and its handler to the main window; its page has not started yet.
std::expected<void, std::string> add_paint_signal(platform::AppHandle& app, const std::string& mode) {
  auto* window = dynamic_cast<platform::gtk::WebviewWindow*>(app.get_webview_window("main").get());
  if (!window) return std::unexpected("no GTK main window");
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(window->web_view());
  std::string script = bench_gtk::page_script(
      mode, "function (t) { return window.webkit.messageHandlers.bench.postMessage(t); }");
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect_data(
      content, "script-message-with-reply-received::bench", G_CALLBACK(on_signal),
      new platform::AppHandle(app),
      [](gpointer data, GClosure*) { delete static_cast<platform::AppHandle*>(data); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[2]) != "paint") return 2;
  auto backend = platform::gtk::create_backend();
  if (!backend) return 2;
  auto builder = halvoran::assemble(std::move(*backend));
  builder.set_setup_hook([mode = std::string(argv[2])](platform::AppHandle& app) {
    auto ready = halvoran::setup(app);
    if (!ready) return ready;
    return add_paint_signal(app, mode);
  });
  auto context = std::make_shared<const halvoran::config::AppConfig>(
      halvoran::config::build_config_on_thread(halvoran::config::embedded_local_assets()));
  auto app = platform::build_app(std::move(builder), std::move(context));
  if (!app) return 3;
  platform::run_app(std::move(*app));
}
