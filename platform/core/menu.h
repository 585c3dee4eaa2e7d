// Tray menus: items with an id, a settable text and an enabled flag, separators, and the tray
// icon's description. Items are made and changed on the UI thread; a caller on another thread
// posts the change and waits for it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/app_context.h"

namespace platform {

class AppHandle;

// The backend's side of one menu item; called on the UI thread only.
class NativeMenuItem {
 public:
  virtual ~NativeMenuItem() = default;
  virtual std::expected<void, std::string> set_text(const std::string& text) = 0;
};

// A shared handle of one menu item (copies refer to the same item); usable on any thread.
class MenuItem {
 public:
  struct Shared;
  explicit MenuItem(std::shared_ptr<Shared> shared);

  const std::string& id() const;
  std::string text() const;
  bool enabled() const;
  // On the UI thread at once; from another thread posted to it and waited for (an error when
  // the event loop has ended).
  std::expected<void, std::string> set_text(std::string text) const;
  NativeMenuItem& native() const;

 private:
  std::shared_ptr<Shared> shared_;
};

struct MenuSeparator {};
using MenuEntry = std::variant<MenuItem, MenuSeparator>;

struct TraySpec {
  std::string id;
  RgbaImage icon;
  std::vector<MenuEntry> menu;
  std::optional<std::string> tooltip;
  // Called on the UI thread with the id of the activated item.
  std::function<void(AppHandle&, const std::string& item_id)> on_menu_event;
};

}  // namespace platform
