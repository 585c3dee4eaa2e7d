// A program for the single-instance test: the GTK backend with the single-instance guard and
// deep links. As the running instance it prints "ready", then one line per deep-link event and
// per later launch; a later launch prints nothing and ends with 0. With INSTANCE_APP_GUARD_AT
// (nanoseconds of CLOCK_MONOTONIC) it waits until then before it takes the guard, so that
// launches started together reach the guard at the same moment.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend/gtk/gtk_backend.h"
#include "platform/core/app.h"
#include "platform/facilities/deep_link.h"
#include "platform/facilities/single_instance.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  auto backend = platform::gtk::create_backend(platform::gtk::DisplayOpening::OncePrimary);
  if (!backend) {
    std::fprintf(stderr, "%s\n", backend.error().c_str());
    return 2;
  }
  auto context = std::make_shared<platform::AppContext>();
  context->product_name = "Instance";
  context->identifier = "org.example.instance";
  context->plugin_settings["deep-link"] = {{"desktop", {{"schemes", {"halvoran"}}}}};

  if (const char* at = std::getenv("INSTANCE_APP_GUARD_AT")) {
    long long ns = std::atoll(at);
    timespec when{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) != 0) {
    }
  }
  auto builder = platform::create_app_builder(*backend);
  builder.add_facility(std::make_unique<platform::SingleInstanceFacility>(
      [](platform::AppHandle&, const std::vector<std::string>& args, const std::string& cwd) {
        std::string line = "later cwd=" + cwd;
        for (size_t i = 1; i < args.size(); ++i) line += " [" + args[i] + "]";
        say(line);
      }));
  builder.add_facility(std::make_unique<platform::DeepLinkFacility>());
  builder.set_setup_hook([](platform::AppHandle& app) -> std::expected<void, std::string> {
    app.state<platform::DeepLinks>().on_open_url([](const std::string& payload) { say("event " + payload); });
    say("ready");
    return {};
  });
  auto app = platform::build_app(std::move(builder), context);
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 3;
  }
  platform::run_app(std::move(*app));
}
