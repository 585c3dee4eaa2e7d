#include "src/lib/second_instance.h"

#include "src/lib/deep_link.h"
#include "src/lib/window_ops.h"

namespace halvoran {
namespace {

constexpr std::string_view kLinkPrefix = "halvoran://";

}  // namespace

void on_second_instance(platform::AppHandle& app, const std::vector<std::string>& args,
                        const std::string& /*cwd*/) {
  show_main_window(app);
  // A link that is the launch's only argument was announced by the deep-link facility just
  // before, and its listener has handled it: one launch, one handling.
  if (launch_link_announced(app, args)) return;
  for (const std::string& arg : args) {  // the program path included
    if (arg.starts_with(kLinkPrefix)) {
      handle_deep_link(app, arg);
      return;
    }
  }
}

}  // namespace halvoran
