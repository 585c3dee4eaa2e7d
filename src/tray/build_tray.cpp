/*
 * Creates the menu items, puts them into the tray icon's menu, and then publishes the two status
 * lines for the rest of the program. Each step uses the result of the one before, and any failure
 * returns before shared state or a background task exists. The item handles kept in TrayState
 * refer to lines the menu already shows.
 */
#include "src/tray/build_tray.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "config/images.h"
#include "src/tray/menu_handler.h"
#include "src/tray/tray_state.h"

namespace halvoran {
namespace {

struct ItemSpec {
  // on_tray_menu_event compares this text literally, so an id changed here must change there too,
  // or activating the item does nothing.
  std::string_view id;
  std::string_view text;
  bool enabled;
};

// In creation order; the menu puts separators after "open" and after "alerts".
constexpr std::array<ItemSpec, 6> kItems = {{
    {"open", "Открыть Halvoran", true},
    {"status", "Нет данных", false},
    {"alerts", "Аварии: нет данных", false},
    {"check-updates", "Проверить обновления", true},
    {"settings", "Настройки\u2026", true},
    {"quit", "Выйти из Halvoran", true},
}};

}  // namespace

std::expected<void, std::string> build_tray(platform::AppHandle& app, WatchdogTask watchdog) {
  std::vector<platform::MenuItem> items;
  for (const ItemSpec& spec : kItems) {
    auto item = app.create_menu_item(std::string(spec.id), std::string(spec.text), spec.enabled);
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  // Indexes are positions in kItems; reordering that table without changing these and the menu
  // list below would relabel the wrong lines.
  const platform::MenuItem& status = items[1];
  const platform::MenuItem& alerts = items[2];

  platform::TraySpec tray;
  tray.id = std::string(kTrayId);
  tray.icon = config::tray_image();
  tray.menu = {items[0], platform::MenuSeparator{}, status,   alerts,
               platform::MenuSeparator{}, items[3], items[4], items[5]};
  tray.on_menu_event = &on_tray_menu_event;
  if (auto icon = app.create_tray_icon(std::move(tray)); !icon) {
    return std::unexpected(std::move(icon.error()));
  }

  // Registered before the task starts, because the watchdog looks TrayState up on its first pass.
  app.manage_state(std::make_shared<TrayState>(status, alerts));
  app.spawn_task([watchdog = std::move(watchdog), task_app = app] { watchdog(task_app); }, "stale-data watchdog");
  return {};
}

}  // namespace halvoran
