/*
 * Both checks build an updater, ask it for an update and branch on three outcomes: failure,
 * nothing new, or an update. They differ in how much they tell the user, since the start-up check
 * runs unasked while the manual one answers a request.
 */
#include "src/updater/update_checks.h"

#include <utility>

#include "platform/log/log.h"
#include "src/lib/log_targets.h"
#include "src/updater/build_updater.h"
#include "src/updater/install_update.h"
#include "src/updater/update_notifications.h"

namespace halvoran {

void startup_update_check(platform::AppHandle app, bool auto_download) {
  const auto updater = build_updater(app);
  // build_updater has already logged why there is none.
  if (!updater) return;

  auto outcome = platform::updater::check_for_update(*updater);
  if (!outcome) {
    HLOG_INFO(log_targets::updater, "проверка обновлений недоступна: {}", outcome.error().message);
    return;
  }
  // The outcome has two layers: the outer one says whether the check worked, the inner one whether
  // it found an update.
  if (!*outcome) {
    HLOG_INFO(log_targets::updater, "оболочка актуальна");
    return;
  }
  auto& update = **outcome;
  HLOG_INFO(log_targets::updater, "доступно обновление оболочки: {}", update.version);
  if (auto_download) {
    // Moves the update out of the outcome, so it must not be read after this call.
    install_update(std::move(app), std::move(update));
    return;
  }
  show_update_notification(app, update_available_notification(update.version));
}

void manual_update_check(platform::AppHandle app) {
  const auto updater = build_updater(app);
  if (!updater) return;

  auto outcome = platform::updater::check_for_update(*updater);
  if (!outcome) {
    // A warning here, where the start-up check logs the same failure at info level.
    HLOG_WARN(log_targets::updater, "проверка обновлений не удалась: {}", outcome.error().message);
    show_update_notification(app, update_check_failed_notification());
    return;
  }
  if (!*outcome) {
    show_update_notification(app, up_to_date_notification());
    return;
  }
  install_update(std::move(app), std::move(**outcome));
}

}  // namespace halvoran
