"""What the program shows and writes, byte for byte, as the tests expect it."""

# The start page's offline screen: (title, text, button) by the page's language.
OFFLINE = {
    "en": ("No internet connection",
           "Halvoran works with your stations\u2019 data in the cloud. Check your network \u2014 the app will "
           "continue automatically once you are back online.",
           "Retry"),
    "uk": ("Немає підключення до інтернету",
           "Halvoran працює з даними станцій у хмарі. Перевірте мережу \u2014 застосунок продовжить сам, "
           "щойно з\u2019явиться зв\u2019язок.",
           "Повторити"),
    "ru": ("Нет подключения к интернету",
           "Halvoran работает с данными станций в облаке. Проверьте сеть \u2014 приложение продолжит само, "
           "как только связь появится.",
           "Повторить"),
}

# The tray menu as a person reads it: "---" a separator, "(...)" a greyed entry.
TRAY_AT_START = ["Открыть Halvoran", "---", "(Нет данных)", "(Аварии: нет данных)", "---",
                 "Проверить обновления", "Настройки\u2026", "Выйти из Halvoran"]
QUIT_ITEM = "Выйти из Halvoran"
CHECK_UPDATES_ITEM = "Проверить обновления"


def tray_with_status(status, alerts):
    return TRAY_AT_START[:2] + [f"({status})", f"({alerts})"] + TRAY_AT_START[4:]


# Notifications: (title, body).
CLOSE_HINT = ("Halvoran работает в фоне",
              "Приложение продолжит следить за станциями. Открыть \u2014 из значка в меню-баре; "
              "выйти полностью \u2014 \u00abВыйти из Halvoran\u00bb.")
UP_TO_DATE = ("Halvoran актуальна", "Установлена последняя версия 0.1.0.")
CHECK_FAILED = ("Не удалось проверить обновления", "Сервер обновлений недоступен. Попробуйте позже.")
UPDATE_AVAILABLE_BODY = "Установить: значок Halvoran в меню-баре \u2192 \u00abПроверить обновления\u00bb."
INSTALL_FAILED = ("Обновление не установилось",
                  "Подробности \u2014 в журнале приложения (Настройки \u2192 Открыть папку логов).")


def update_available(version):
    return (f"Доступно обновление Halvoran {version}", UPDATE_AVAILABLE_BODY)


# settings.json as the program writes it.
SETTING_KEYS = ["autostart", "close_to_tray", "notifications_enabled", "notification_sound",
                "auto_check_updates", "auto_download_updates", "first_close_hint_shown"]
DEFAULT_SETTINGS = {"autostart": False, "close_to_tray": True, "notifications_enabled": True,
                    "notification_sound": True, "auto_check_updates": True, "auto_download_updates": False,
                    "first_close_hint_shown": False}


def settings_file_text(**changes):
    values = dict(DEFAULT_SETTINGS, **changes)
    lines = [f'  "{key}": {"true" if values[key] else "false"}' for key in SETTING_KEYS]
    return "{\n" + ",\n".join(lines) + "\n}"


def settings_answer(**changes):
    """The JSON text of get_desktop_settings: compact, keys in order."""
    values = dict(DEFAULT_SETTINGS, **changes)
    return "{" + ",".join(f'"{key}":{"true" if values[key] else "false"}' for key in SETTING_KEYS) + "}"


# Log targets.
LIB = "halvoran_desktop_lib"
COMMANDS = "halvoran_desktop_lib::commands"
TRAY = "halvoran_desktop_lib::tray"
UPDATER = "halvoran_desktop_lib::updater"
WEBVIEW = "platform::webview"

