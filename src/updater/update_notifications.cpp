/*
 * Holds the wording of the updater's notifications and passes a finished title and body to the
 * notification facility. Fixed texts are compile-time constants, including the one that contains
 * the version; only the title announcing a found update is formatted at run time, because its
 * version comes from the server's answer.
 */
#include "src/updater/update_notifications.h"

#include <array>
#include <cstddef>

#include <fmt/format.h>

#include "config/deployment_values.h"
#include "platform/facilities/notification.h"

namespace halvoran {
namespace {

// The parts' texts joined while the program is built.
template <const std::string_view&... Parts>
struct Joined {
  // The characters need static storage of their own, because value below is only a view and would
  // otherwise dangle.
  static constexpr auto chars = [] {
    // Sizes count bytes, not letters: in UTF-8 kUpToDateLead takes 55 bytes (26 Cyrillic letters
    // and 3 spaces), so a five-byte version plus the full stop gives an array of 61.
    std::array<char, (Parts.size() + ...)> out{};
    std::size_t at = 0;
    for (std::string_view part : {Parts...}) {
      for (char c : part) out[at++] = c;
    }
    return out;
  }();
  // Built from pointer and length, since the array has no terminating zero.
  static constexpr std::string_view value{chars.data(), chars.size()};
};

// The placeholder is filled with the found version by update_available_notification.
constexpr std::string_view kAvailableTitle = "Доступно обновление Halvoran {}";
constexpr std::string_view kAvailableBody = "Установить: значок Halvoran в меню-баре → «Проверить обновления».";

constexpr std::string_view kUpToDateTitle = "Halvoran актуальна";
constexpr std::string_view kUpToDateLead = "Установлена последняя версия ";
constexpr std::string_view kUpToDateEnd = ".";
// Joined takes its parts by reference, so each must be a named constant with static storage; a
// literal cannot be passed directly.
constexpr std::string_view kUpToDateBody = Joined<kUpToDateLead, config::deployment::kAppVersion, kUpToDateEnd>::value;

constexpr std::string_view kCheckFailedTitle = "Не удалось проверить обновления";
constexpr std::string_view kCheckFailedBody = "Сервер обновлений недоступен. Попробуйте позже.";

constexpr std::string_view kInstallFailedTitle = "Обновление не установилось";
constexpr std::string_view kInstallFailedBody =
    "Подробности — в журнале приложения (Настройки → Открыть папку логов).";

}  // namespace

UpdateNotification update_available_notification(std::string_view version) {
  return {fmt::format(kAvailableTitle, version), std::string(kAvailableBody)};
}

UpdateNotification up_to_date_notification() {
  return {std::string(kUpToDateTitle), std::string(kUpToDateBody)};
}

UpdateNotification update_check_failed_notification() {
  return {std::string(kCheckFailedTitle), std::string(kCheckFailedBody)};
}

UpdateNotification install_failed_notification() {
  return {std::string(kInstallFailedTitle), std::string(kInstallFailedBody)};
}

void show_update_notification(const platform::AppHandle& app, const UpdateNotification& notification) {
  (void)app.state<platform::Notifications>().show(notification.title, notification.body);
}

}  // namespace halvoran
