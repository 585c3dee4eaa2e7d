"""Points 2, 3, 7, 8 (up to date) and 9: the road of one request, end to end.

The start page hands over to the stand-in, whose page calls the six commands, a refused facility
command and window.open through the platform's script API, and reads the page globals; every
answer is compared byte for byte. Around it: the tray menu read from the tray host, the alarm
notification, settings.json, the folder and link handed to the system handler, the start-up
update check against the local HTTPS host, quitting from the tray, .window-state.json and the log.
"""

import json
import platform
from pathlib import Path

from harness import texts
from harness.desktop import (FAR_ZONE, desktop, hand_over, main_window, notifications_of, quit_from_tray,
                             tray_icon, utc_now, wait_for_tray_menu)
from harness.logcheck import check_log
from harness.roads import check, expect_equal, wait_until
from harness.standin import StandIn
from harness.update_server import TestAuthority, UpdateServer

DESKTOP_INFO = '{"platform":"linux","arch":"%s","version":"0.1.0"}' % platform.machine()
ALARM = ("Авария: станция abc-1", "Инвертор 2 не отвечает с 14:02")
STATUS = {"n_stations": 12, "crit": 2, "warn": 5, "updated_hhmm": "14:05"}
STATUS_TEXT = "Станций: 12 \u00b7 обновлено 14:05"
ALERTS_TEXT = "Аварии: 2 крит \u00b7 5 предупр."
# Another web site on the loopback (nothing listens there): decided before any request.
FOREIGN_HOST = "127.0.0.2"


def run(options):
    with desktop(options, "page_road") as box, StandIn(options.port) as standin, \
            UpdateServer(TestAuthority(box.root / "tls")) as updates:
        updates.offer("0.1.0")
        env = dict(FAR_ZONE, HALVORAN_UPDATER_URL=updates.endpoint(), SSL_CERT_FILE=str(box.root / "tls" / "ca.pem"))
        started = utc_now()
        program = box.start_program(lang="en_US.UTF-8", env=env)

        loaded = hand_over(standin)
        # The window keeps its own title whatever the page's title ("Halvoran stand-in") is.
        main_window(box, "window title on the remote page")
        _page_globals(loaded["globals"], standin.origin)
        _desktop_info(standin)
        _settings_commands(box, standin)
        icon = _tray_status(box, standin)
        _alarm(box, standin)
        _start_at_login(box, standin)
        _refused_facility_command(box, standin)
        _open_logs_folder(box, standin)
        _foreign_link(box, standin, f"http://{FOREIGN_HOST}:{options.port}/docs?q=1")
        _startup_update_check(box, updates)

        expect_equal([(n["title"], n["body"]) for n in box.notifications()], [ALARM, ("after", "")], "notifications",
                     "every notification of the run")
        check(len(standin.loads()) == 1, "one request: page", f"the page was loaded again: {standin.loads()}")

        wait_for_tray_menu(icon, texts.tray_with_status(STATUS_TEXT, ALERTS_TEXT), "tray")
        quit_from_tray(box, program)
        _window_state(box)
        check_log(box, program, started,
                  expected_warnings=[(texts.COMMANDS, "set_desktop_setting: отвергнут неизвестный ключ"),
                                     (texts.COMMANDS, "notify_alert: отвергнут маршрут вне whitelist")],
                  required_info=[(texts.UPDATER, "оболочка актуальна"),
                                 (texts.LIB, f"nav \u2192 системный обработчик: http://{FOREIGN_HOST}"),
                                 (texts.TRAY, "выход по команде из tray")])


def _page_globals(found, origin):
    road = "page globals"
    expect_equal(found["desktop"], DESKTOP_INFO, road, "__HALVORAN_DESKTOP__")
    expect_equal(found["target"], json.dumps(origin), road, "__HALVORAN_TARGET__")
    expect_equal((found["desktop_writable"], found["desktop_configurable"], found["desktop_frozen"]),
                 (False, False, True), road, "__HALVORAN_DESKTOP__ (writable, configurable, frozen)")
    expect_equal((found["assign"], found["assign_field"], found["desktop_after"]),
                 ("TypeError", "TypeError", DESKTOP_INFO), road, "a page's attempts to change __HALVORAN_DESKTOP__")
    check(found["script_api"], road, "the platform's script API is missing on the remote page")
    expect_equal(found["notification_permission"], "denied", road, "Notification.permission")


def _desktop_info(standin):
    road = "one request: desktop_info"
    expect_equal(standin.invoke(road, "desktop_info", "desktop_info"), (True, DESKTOP_INFO), road, "answer")


def _settings_commands(box, standin):
    road = "one request: settings commands"
    check(not box.settings_file.exists(), road, "settings.json was written at start-up")
    expect_equal(standin.invoke(road, "get defaults", "get_desktop_settings"),
                 (True, texts.settings_answer()), road, "get_desktop_settings with no settings file")
    for step, value in (("off", False), ("on", True)):
        answer = standin.invoke(road, f"close_to_tray {step}", "set_desktop_setting",
                                {"key": "close_to_tray", "value": value})
        expect_equal(answer, (True, "null"), road, f"set_desktop_setting close_to_tray {value}")
        expect_equal(box.settings_file.read_text(encoding="utf-8"), texts.settings_file_text(close_to_tray=value),
                     road, f"settings.json after close_to_tray {value}")
        expect_equal(standin.invoke(road, f"get after {step}", "get_desktop_settings"),
                     (True, texts.settings_answer(close_to_tray=value)), road,
                     f"get_desktop_settings after close_to_tray {value}")
    expect_equal(standin.invoke(road, "unknown key", "set_desktop_setting", {"key": "closeToTray", "value": False}),
                 (False, '"unknown key"'), road, "set_desktop_setting with a camel-case key")
    expect_equal(standin.invoke(road, "value as text", "set_desktop_setting",
                                {"key": "close_to_tray", "value": "false"}),
                 (False, json.dumps("invalid args `value` for command `set_desktop_setting`: "
                                    "invalid type: string \"false\", expected a boolean")),
                 road, "set_desktop_setting with the value as a text")
    expect_equal(box.settings_file.read_text(encoding="utf-8"), texts.settings_file_text(), road,
                 "settings.json after the refused calls")


def _tray_status(box, standin):
    road = "one request: update_tray_status"
    icon = tray_icon(box, "tray")
    wait_for_tray_menu(icon, texts.TRAY_AT_START, "tray")
    expect_equal(standin.invoke(road, "tray status", "update_tray_status", {"status": STATUS}), (True, "null"),
                 road, "answer")
    wait_for_tray_menu(icon, texts.tray_with_status(STATUS_TEXT, ALERTS_TEXT), road)
    too_many = dict(STATUS, n_stations=10001)
    expect_equal(standin.invoke(road, "tray status over the limit", "update_tray_status", {"status": too_many}),
                 (False, '"bad payload"'), road, "answer for 10001 stations")
    expect_equal(standin.invoke(road, "tray status as array", "update_tray_status", {"status": [3, 0, 0, "09:30"]}),
                 (True, "null"), road, "answer for the array form")
    wait_for_tray_menu(icon, texts.tray_with_status("Станций: 3 \u00b7 обновлено 09:30", "Аварий нет"), road)
    expect_equal(standin.invoke(road, "tray status back", "update_tray_status", {"status": STATUS}), (True, "null"),
                 road, "answer")
    wait_for_tray_menu(icon, texts.tray_with_status(STATUS_TEXT, ALERTS_TEXT), road)
    return icon


def _alarm(box, standin):
    road = "one request: notify_alert"
    title, body = ALARM
    expect_equal(standin.invoke(road, "alarm", "notify_alert", {"title": title, "body": body,
                                                                 "route": "/stations/abc-1"}),
                 (True, "null"), road, "answer for a valid alarm")
    wait_until(lambda: notifications_of(box, ALARM), 10, road, "the alarm notification on the notification server")
    expect_equal(standin.invoke(road, "alarm bad route", "notify_alert", {"title": title, "body": body,
                                                                          "route": "/stations/ABC-1"}),
                 (False, '"bad route"'), road, "answer for a route outside the list")
    expect_equal(len(notifications_of(box, ALARM)), 1, road, "alarm notifications shown")

    road = "one request: notify_alert with notifications off"
    expect_equal(standin.invoke(road, "notifications off", "set_desktop_setting",
                                {"key": "notifications_enabled", "value": False}), (True, "null"), road, "answer")
    expect_equal(standin.invoke(road, "silenced alarm", "notify_alert", {"title": "silenced", "body": "",
                                                                         "route": "/alerts"}),
                 (True, "null"), road, "answer for an alarm with notifications off")
    expect_equal(standin.invoke(road, "notifications on", "set_desktop_setting",
                                {"key": "notifications_enabled", "value": True}), (True, "null"), road, "answer")
    # Whatever the silenced alarm could have shown has arrived before this one.
    standin.invoke(road, "alarm after silence", "notify_alert", {"title": "after", "body": "", "route": "/alerts"})
    wait_until(lambda: notifications_of(box, ("after", "")), 10, road, "the alarm after notifications came back on")
    check(not notifications_of(box, ("silenced", "")), road, "an alarm was shown with notifications off")


def _start_at_login(box, standin):
    road = "one request: set_desktop_setting autostart"
    entry = box.config / "autostart" / "Halvoran.desktop"
    expect_equal(standin.invoke(road, "autostart on", "set_desktop_setting", {"key": "autostart", "value": True}),
                 (True, "null"), road, "answer for autostart true")
    check(entry.exists(), road, f"no start-at-login entry {entry}")
    text = entry.read_text(encoding="utf-8")
    check("Name=Halvoran\n" in text and f'Exec="{box.binary}"\n' in text, road,
          f"the start-at-login entry does not start this program: {text!r}")
    expect_equal(standin.invoke(road, "autostart off", "set_desktop_setting", {"key": "autostart", "value": False}),
                 (True, "null"), road, "answer for autostart false")
    check(not entry.exists(), road, f"the start-at-login entry {entry} is still there")


def _refused_facility_command(box, standin):
    road = "refused facility command"
    answer = standin.run_step(road, "page notification", kind="send_notification", title="from the page",
                              body="must not show")
    expect_equal((answer["ok"], answer["value"]),
                 (False, '"Command plugin:notification|notify not allowed by ACL"'), road, "answer")
    check(not [n for n in box.notifications() if n["title"] == "from the page"], road,
          "a page reached the notification facility")


def _open_logs_folder(box, standin):
    road = "one request: open_logs_folder"
    expect_equal(standin.invoke(road, "logs folder", "open_logs_folder"), (True, "null"), road, "answer")
    folder = Path(box.log_file).parent
    # GIO hands a local folder to the handler as a path (or as its file URI).
    wait_until(lambda: {str(folder), folder.as_uri()} & set(box.opened()), 10, road,
               f"the system handler asked to open {folder}")


def _foreign_link(box, standin, link):
    road = "navigation policy: foreign link from window.open"
    answer = standin.run_step(road, "window.open", kind="open_window", url=link)
    expect_equal((answer["ok"], answer["value"]), (True, "null"), road, "window.open's result")
    wait_until(lambda: link in box.opened(), 10, road, f"the system handler asked to open {link}")
    # The window stays on its page: the same load answers the next step.
    again = standin.run_step(road, "after window.open", kind="globals")
    expect_equal(again["load"], answer["load"], road, "the page that answers after window.open")


def _startup_update_check(box, updates):
    road = "start-up update check (up to date)"
    wait_until(lambda: box.log_has("оболочка актуальна"), 30, road, "the log line \"оболочка актуальна\"")
    asked = updates.requests(updates.MANIFEST_PATH)
    expect_equal(len(asked), 1, road, "manifest requests")
    expect_equal(asked[0]["path"], f"{updates.MANIFEST_PATH}?version=0.1.0&target=linux", road,
                 "manifest request with the template filled in")
    expect_equal(asked[0]["accept"], "application/json", road, "Accept header of the manifest request")


def _window_state(box):
    road = "window state at quit"
    check(box.window_state_file.exists(), road, f"{box.window_state_file} was not written")
    state = json.loads(box.window_state_file.read_text(encoding="utf-8"), object_pairs_hook=list)
    expect_equal([label for label, _ in state], ["main"], road, "windows in .window-state.json")
    main = dict(state[0][1])
    expect_equal([key for key, _ in state[0][1]],
                 ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"],
                 road, "members of the main window's state")
    expect_equal((main["width"], main["height"]), (1440, 900), road, "size of the main window")
    expect_equal((main["maximized"], main["visible"], main["fullscreen"]), (False, True, False), road,
                 "maximized, visible, fullscreen")
