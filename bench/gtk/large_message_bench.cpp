// Oversized page messages against the UI process: the platform on the GTK backend with a page
// that sends, one after the other, a 64 MiB string argument and a 32 MiB ArrayBuffer through
// the core script's invoke, and a 64 MiB string posted straight to the native channel (as a
// page could, without the core script). For each it prints the UI process's RSS before and
// after, its peak RSS during the message, the longest stall of the UI thread (the largest gap
// between ticks of a 1 ms timer on it) and what the page got back.
// Usage (under a display and a session bus): xvfb-run -a dbus-run-session large_message_bench
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <glib.h>

#include "bench/gtk/bench_page_script.h"
#include "platform/backend/gtk/gtk_backend.h"
#include "platform/core/app.h"
#include "platform/scripts/script_api_texts.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPage = R"(<!doctype html><script>
function report(name, start, outcome) {
  return __TRELLIS__.invoke("report", {name: name, ms: performance.now() - start, outcome: String(outcome).slice(0, 80)});
}
async function measure(name, send) {
  await __TRELLIS__.invoke("mark");
  var start = performance.now();
  var outcome;
  try { outcome = "answered " + JSON.stringify(await send()); } catch (e) { outcome = "refused: " + (e && e.message ? e.message : e); }
  await report(name, start, outcome);
}
addEventListener("load", async function () {
  var text = "x".repeat(64 * 1024 * 1024);
  var post = window.webkit.messageHandlers.trellis.postMessage.bind(window.webkit.messageHandlers.trellis);
  await measure("64 MiB string argument", function () { return __TRELLIS__.invoke("big", {title: text}); });
  await measure("32 MiB ArrayBuffer", function () { return __TRELLIS__.invoke("big", new ArrayBuffer(32 * 1024 * 1024)); });
  await measure("64 MiB string posted directly", function () { return post(text); });
  __TRELLIS__.invoke("end");
});
</script>)";

struct OnePage : platform::AssetSource {
  std::optional<platform::Asset> get(std::string_view path) const override {
    if (path != "/index.html") return std::nullopt;
    std::string_view html = kPage;
    return platform::Asset{{html.begin(), html.end()}, "text/html"};
  }
};

// The UI thread's heartbeat: the longest gap between two ticks since the last reset.
struct Heartbeat {
  Clock::time_point last = Clock::now();
  double longest_ms = 0;
  void reset() {
    last = Clock::now();
    longest_ms = 0;
  }
};

gboolean tick(gpointer data) {
  auto* beat = static_cast<Heartbeat*>(data);
  auto now = Clock::now();
  beat->longest_ms = std::max(beat->longest_ms, std::chrono::duration<double, std::milli>(now - beat->last).count());
  beat->last = now;
  return G_SOURCE_CONTINUE;
}

// The peak RSS of this process in kB, and its reset (writing 5 to clear_refs).
long peak_rss_kb() { return bench_gtk::status_kb("VmHWM"); }

void reset_peak_rss() {
  int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return;
  (void)!write(fd, "5", 1);
  close(fd);
}

}  // namespace

int main() {
  auto backend = platform::gtk::create_backend();
  if (!backend) return 2;
  auto context = std::make_shared<platform::AppContext>();
  context->product_name = "Bench";
  context->app_version = "0.1.0";
  context->identifier = "org.example.bench";
  context->assets = std::make_shared<OnePage>();
  auto texts = platform::script_api_texts();
  context->script_api_texts.assign(texts.begin(), texts.end());

  static Heartbeat beat;
  static long rss_before = 0;
  auto builder = platform::create_app_builder(*backend);
  builder.set_command_handler([](platform::InvokeCall& call) {
    if (call.command == "mark") {
      reset_peak_rss();
      rss_before = bench_gtk::rss_kb();
      beat.reset();
    } else if (call.command == "report") {
      const auto& args = std::get<nlohmann::json>(call.payload);
      std::printf("%-32s RSS %6.1f → %6.1f MB, peak %6.1f MB; UI thread stalled %7.1f ms; page waited %7.1f ms; %s\n",
                  args["name"].get<std::string>().c_str(), rss_before / 1024.0, bench_gtk::rss_kb() / 1024.0,
                  peak_rss_kb() / 1024.0, beat.longest_ms, args["ms"].get<double>(),
                  args["outcome"].get<std::string>().c_str());
      std::fflush(stdout);
    } else if (call.command == "end") {
      call.app.exit_app(0);
    }
    call.responder->resolve(nullptr);
    return true;
  });
  builder.set_setup_hook([](platform::AppHandle& app) -> std::expected<void, std::string> {
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = "index.html";
    spec.title = "Bench";
    spec.inner_size = {800, 600};
    spec.on_navigation = [](const platform::url::Url&) { return true; };
    auto window = app.build_webview_window(spec);
    if (!window) return std::unexpected(window.error());
    g_timeout_add(1, tick, &beat);
    return {};
  });
  auto app = platform::build_app(std::move(builder), context);
  if (!app) return 3;
  platform::run_app(std::move(*app));
}
