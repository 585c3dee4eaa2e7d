"""Point 6: close to tray.

A close request (WM_DELETE_WINDOW, as a window manager sends it) hides the window, shows the
hint once (sent as "Halvoran", with the desktop entry named and the application's icon) and
records it in settings.json;
a later launch without arguments brings the window back. After the page switches close_to_tray
off, the next close ends the program with 0.
"""

from harness import texts
from harness.desktop import FAR_ZONE, desktop, hand_over, main_window, notifications_of, utc_now
from harness.logcheck import check_log
from harness.roads import check, expect_equal, wait_until
from harness.sandbox import IDENTIFIER
from harness.standin import StandIn
from harness.x11 import map_state, request_close

ALARM = ("Авария", "Барьер после второго закрытия")


def run(options):
    with desktop(options, "close_to_tray") as box, StandIn(options.port) as standin:
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        program = box.start_program(lang="en_US.UTF-8", env=FAR_ZONE)
        hand_over(standin)
        window = main_window(box, "close to tray")
        _wait_map_state(box, window, "IsViewable", "close to tray")

        road = "close to tray: first close"
        request_close(box.display, window)
        _wait_map_state(box, window, "IsUnMapped", road)
        hint = wait_until(lambda: notifications_of(box, texts.CLOSE_HINT), 10, road,
                          "the close hint notification")[0]
        # Desktops show the entry's name and icon with it.
        expect_equal((hint["app_name"], hint["hints"].get("desktop-entry"), hint["app_icon"]),
                     ("Halvoran", IDENTIFIER, IDENTIFIER), road,
                     "the hint's application name, desktop-entry hint and icon")
        wait_until(lambda: box.settings_file.read_text(encoding="utf-8") == texts.settings_file_text(
            auto_check_updates=False, first_close_hint_shown=True), 10, road,
            "settings.json with first_close_hint_shown true")
        check(program.running(), road, "the program ended on a close with close_to_tray on")

        road = "later launch without arguments"
        expect_equal(box.later_launch(env=FAR_ZONE), 0, road, "exit code of the later launch")
        _wait_map_state(box, window, "IsViewable", road)

        road = "close to tray: second close"
        request_close(box.display, window)
        _wait_map_state(box, window, "IsUnMapped", road)
        # An alarm from the page after the close: whatever the close showed has arrived before it.
        expect_equal(standin.invoke(road, "barrier alarm", "notify_alert",
                                    {"title": ALARM[0], "body": ALARM[1], "route": "/alerts"}),
                     (True, "null"), road, "notify_alert from the hidden window")
        wait_until(lambda: notifications_of(box, ALARM), 10, road, "the alarm after the second close")
        expect_equal(len(notifications_of(box, texts.CLOSE_HINT)), 1, road, "close hints shown")

        road = "close with close_to_tray off"
        expect_equal(box.later_launch(env=FAR_ZONE), 0, road, "exit code of the later launch")
        _wait_map_state(box, window, "IsViewable", road)
        expect_equal(standin.invoke(road, "close_to_tray off", "set_desktop_setting",
                                    {"key": "close_to_tray", "value": False}), (True, "null"), road,
                     "set_desktop_setting close_to_tray false")
        request_close(box.display, window)
        expect_equal(program.wait_exit(20, road, "the program to end on close"), 0, road, "exit code")
        expect_equal(box.settings_file.read_text(encoding="utf-8"),
                     texts.settings_file_text(auto_check_updates=False, close_to_tray=False,
                                              first_close_hint_shown=True), road, "settings.json at the end")
        expect_equal([(n["title"], n["body"]) for n in box.notifications()], [texts.CLOSE_HINT, ALARM], road,
                     "every notification of the run")
        check_log(box, program, started)


def _wait_map_state(box, window, state, road):
    latest = {}

    def reached():
        latest["state"] = map_state(box.display, window)
        return latest["state"] == state

    try:
        wait_until(reached, 10, road, f"the main window's map state {state}")
    except AssertionError:
        expect_equal(latest.get("state"), state, road, "map state of the main window")
