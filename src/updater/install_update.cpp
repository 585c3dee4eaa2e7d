/*
 * Runs one installation at a time: a scoped slot claims a process-wide flag, and the download and
 * installer run while it is held. Callers block here throughout, and a failure is both logged and
 * shown to the user.
 */
#include "src/updater/install_update.h"

#include <atomic>

#include "platform/log/log.h"
#include "platform/updater/updater_facility.h"
#include "src/lib/log_targets.h"
#include "src/updater/update_notifications.h"

namespace halvoran {
namespace {

// Set while an installation of this process is under way.
std::atomic<bool> installing{false};

// Owns the flag for one scope. Copying is deleted because two owners would clear it twice.
class InstallSlot {
 public:
  // exchange sets the flag and returns its old value in one step, so of two simultaneous calls
  // exactly one sees false and takes the slot.
  InstallSlot() : taken_(!installing.exchange(true)) {}
  ~InstallSlot() {
    // Only the holder clears the flag; a refused call must not release the running installation's
    // slot.
    if (taken_) installing.store(false);
  }
  InstallSlot(const InstallSlot&) = delete;
  InstallSlot& operator=(const InstallSlot&) = delete;
  explicit operator bool() const { return taken_; }

 private:
  bool taken_;
};

}  // namespace

void install_update(platform::AppHandle app, platform::updater::Update update) {
  const InstallSlot slot;
  if (!slot) {
    HLOG_INFO(log_targets::updater, "обновление {} не устанавливаю: уже идёт установка", update.version);
    return;
  }
  HLOG_INFO(log_targets::updater, "устанавливаю обновление {}", update.version);

  const auto on_chunk = [](size_t length, std::optional<uint64_t> total) {
    // Progress is logged only when the total size is known.
    if (total) HLOG_DEBUG(log_targets::updater, "updater: {}/{} байт", length, *total);
  };
  const auto on_finish = [] { HLOG_INFO(log_targets::updater, "updater: загрузка завершена, устанавливаю"); };
  const auto& hooks = app.state<platform::updater::UpdaterService>().install_hooks();
  auto installed = platform::updater::download_and_run_installer(update, on_chunk, on_finish, hooks);
  // Returning from here releases the slot, so a later check can try again.
  if (!installed) {
    HLOG_WARN(log_targets::updater, "обновление не установилось: {}", installed.error().message);
    show_update_notification(app, install_failed_notification());
  }
}

}  // namespace halvoran
