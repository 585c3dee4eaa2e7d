#include "src/lib/launch_link.h"

#include <memory>

#include "src/lib/deep_link.h"

namespace halvoran {

void defer_launch_links(platform::AppHandle& app, std::vector<std::string> links) {
  app.manage_state(std::make_shared<PendingLaunchLinks>());
  auto& pending = app.state<PendingLaunchLinks>().links;
  pending.insert(pending.end(), links.begin(), links.end());
}

void release_launch_links(platform::AppHandle& app) {
  auto* pending = app.try_state<PendingLaunchLinks>();
  if (!pending || pending->links.empty()) return;
  app.run_on_ui_thread([app, links = std::move(pending->links)]() mutable {
    for (const std::string& link : links) handle_deep_link(app, link);
  });
  pending->links.clear();
}

}  // namespace halvoran
