// The platform side of the benchmark: the GTK backend with the facilities the shell assembles
// (those of this layer), the page scripts, and a main window like the shell's, showing the same
// page as bare_webkit_page from the local scheme. Usage: platform_page <html> <mode>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "bench/gtk/bench_page_script.h"
#include "platform/backend/gtk/gtk_backend.h"
#include "platform/core/app.h"
#include "platform/facilities/autostart.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/notification.h"
#include "platform/facilities/opener.h"
#include "platform/facilities/single_instance.h"
#include "platform/facilities/window_state.h"
#include "platform/scripts/script_api_texts.h"

namespace {

// Runs the page through the platform's own window, asset and command layers, so that its figures
// can be set against those of the bare program. main fills the asset source from the file, puts it
// in the context, and registers facilities, command handler and setup hook on the builder before
// building the app. The setup hook opens the window with the benchmark script, whose invoke calls
// reach the command handler: ping is answered at once, and another command prints the result and
// exits.
struct OnePage : platform::AssetSource {
  std::string html;
  std::optional<platform::Asset> get(std::string_view path) const override {
    if (path != "/index.html") return std::nullopt;
    return platform::Asset{{html.begin(), html.end()}, "text/html"};
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  auto backend = platform::gtk::create_backend();
  if (!backend) return 2;
  auto assets = std::make_shared<OnePage>();
  std::ifstream in(argv[1], std::ios::binary);
  assets->html.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  auto context = std::make_shared<platform::AppContext>();
  context->product_name = "Bench";
  context->app_version = "0.1.0";
  context->identifier = "org.example.bench";
  context->assets = assets;
  context->plugin_settings["deep-link"] = {{"desktop", {{"schemes", {"halvoran"}}}}};
  auto texts = platform::script_api_texts();
  context->script_api_texts.assign(texts.begin(), texts.end());

  auto builder = platform::create_app_builder(*backend);
  builder.add_facility(std::make_unique<platform::SingleInstanceFacility>(nullptr));
  builder.add_facility(std::make_unique<platform::WindowStateFacility>());
  builder.add_facility(std::make_unique<platform::OpenerFacility>());
  builder.add_facility(std::make_unique<platform::DeepLinkFacility>());
  builder.add_facility(std::make_unique<platform::NotificationFacility>());
  builder.add_facility(std::make_unique<platform::AutostartFacility>());
  builder.set_command_handler([](platform::InvokeCall& call) {
    if (call.command == "ping") {
      call.responder->resolve("pong");
      return true;
    }
    // The command is only the first word, so the figure comes from the text argument: for "ipc
    // 12.3" the command is ipc and the text holds the whole string.
    std::printf("%s\nrss %ld\n", std::get<nlohmann::json>(call.payload)["text"].get<std::string>().c_str(),
                bench_gtk::rss_kb());
    // A piped stdout is buffered in blocks, and startup_bench takes the paint time when the line
    // arrives, so a late flush would be counted as start-up time.
    std::fflush(stdout);
    call.responder->resolve(nullptr);
    call.app.exit_app(0);
    return true;
  });
  std::string mode = argv[2];
  // mode is captured by copy, so the hook holds its own string whenever it is run.
  builder.set_setup_hook([mode](platform::AppHandle& app) -> std::expected<void, std::string> {
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = "index.html";
    spec.title = "Bench";
    spec.inner_size = {1440, 900};
    spec.min_inner_size = platform::Size{1000, 640};
    spec.init_scripts = {bench_gtk::page_script(
        mode, "function (t) { return window.__TRELLIS__.invoke(t.split(' ')[0], {text: t}); }")};
    spec.on_navigation = [](const platform::url::Url&) { return true; };
    auto window = app.build_webview_window(spec);
    // A failed window is passed on as the hook's error.
    if (!window) return std::unexpected(window.error());
    return {};
  });
  auto app = platform::build_app(std::move(builder), context);
  if (!app) return 3;
  platform::run_app(std::move(*app));
}
