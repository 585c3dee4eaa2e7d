"""The tray follows the desktop's tray host (org.kde.StatusNotifierWatcher).

Without any tray host a hidden window could not be found again, so a close request
(WM_DELETE_WINDOW) ends the program as the tray's quit item does: exit code 0,
`.window-state.json` written, settings.json as it was, no close hint, the single-instance guard
given up, and one log line saying why. A tray host that comes up after the program (a panel
starting late) gets the item registered, and a close then hides the window to the tray again.
A tray host that was there first, and that drops an item whose object does not answer as real
hosts do, draws the item also when the program's indicator library connects to the bus 3 s late
(a busy login) and so exports the item's object late: the item is registered only once its
object answers, and nothing is dropped. The tray image goes at every exit (the tray's quit item,
SIGTERM), and one left by a process that is gone is removed at start.
"""

import json
import signal
import subprocess

from harness import texts
from harness.desktop import (FAR_ZONE, check_guard_given_up, desktop, main_window, notifications_of,
                             quit_from_tray, tray_icon, utc_now, wait_for_tray_menu)
from harness.logcheck import check_log
from harness.roads import check, expect_equal, wait_until
from harness.tray import tray_image_of, tray_images
from harness.x11 import map_state, request_close

QUIT_ON_CLOSE = ("halvoran_desktop_lib", "выход при закрытии окна: значок в tray не показан")
QUIT_FROM_TRAY = ("halvoran_desktop_lib::tray", "выход по команде из tray")
SETTINGS = {"auto_check_updates": False}


def run(options):
    _without_a_tray_host(options)
    _tray_host_after_the_program(options)
    _tray_host_first_and_a_late_bus(options)


def _without_a_tray_host(options):
    road = "close without a tray host"
    with desktop(options, "tray_host_none", tray_host="never") as box:
        box.write_settings(**SETTINGS)
        written = box.settings_file.read_text(encoding="utf-8")
        started = utc_now()
        program = box.start_program(env=FAR_ZONE)
        window = main_window(box, road)
        wait_until(lambda: map_state(box.display, window) == "IsViewable", 10, road, "the main window shown")
        request_close(box.display, window)
        expect_equal(program.wait_exit(20, road, "the program to end on close"), 0, road, "exit code")
        check(box.window_state_file.exists(), road, f"{box.window_state_file} was not written")
        state = json.loads(box.window_state_file.read_text(encoding="utf-8"))
        check(state.get("main", {}).get("visible") is True and "width" in state["main"], road,
              f"the main window's state as shown: {state}")
        expect_equal(box.settings_file.read_text(encoding="utf-8"), written, road, "settings.json at the end")
        expect_equal(box.notifications(), [], road, "notifications of the run")
        expect_equal(box.tray_items(), [], road, "tray items registered")
        check_guard_given_up(box, road)
        check_log(box, program, started, required_info=[QUIT_ON_CLOSE])


def _tray_host_after_the_program(options):
    road = "tray host after the program"
    with desktop(options, "tray_host_late", tray_host="on-sigusr1") as box:
        box.write_settings(**SETTINGS)
        started = utc_now()
        program = box.start_program(env=FAR_ZONE)
        window = main_window(box, road)
        # Shown once the set-up (tray included) has run, before any host is there.
        wait_until(lambda: map_state(box.display, window) == "IsViewable", 10, road, "the main window shown")
        expect_equal(box.tray_items(), [], road, "tray items before the host came up")
        box.start_tray_host()
        wait_for_tray_menu(tray_icon(box, road), texts.TRAY_AT_START, road)

        request_close(box.display, window)
        wait_until(lambda: map_state(box.display, window) == "IsUnMapped", 10, road,
                   "the window hidden on close")
        wait_until(lambda: notifications_of(box, texts.CLOSE_HINT), 10, road, "the close hint notification")
        check(program.running(), road, "the program ended on a close with a tray host there")
        quit_from_tray(box, program, road)
        expect_equal(tray_images(box), [], road, "tray images left after the tray's quit item")
        check_log(box, program, started, required_info=[QUIT_FROM_TRAY])


def _tray_host_first_and_a_late_bus(options):
    road = "tray host first, the item's object exported 3 s late"
    with desktop(options, "tray_host_first", tray_host="now") as box:
        box.write_settings(**SETTINGS)
        ended = subprocess.Popen(["true"])
        ended.wait()
        stale = box.root / tray_image_of(box, ended.pid)
        stale.write_bytes(b"left by a killed process")
        started = utc_now()
        late_bus = {"LD_PRELOAD": str(options.late_session_bus), "LATE_SESSION_BUS_MS": "3000"}
        program = box.start_program(env={**FAR_ZONE, **late_bus})
        window = main_window(box, road)
        wait_until(lambda: map_state(box.display, window) == "IsViewable", 10, road, "the main window shown")
        wait_for_tray_menu(tray_icon(box, road), texts.TRAY_AT_START, road)
        expect_equal(box.dropped_tray_items(), [], road, "tray items that the host dropped")
        expect_equal(tray_images(box), [tray_image_of(box, program.popen.pid)], road,
                     "tray images while the program runs")

        request_close(box.display, window)
        wait_until(lambda: map_state(box.display, window) == "IsUnMapped", 10, road,
                   "the window hidden on close")
        check(program.running(), road, "the program ended on a close with its item registered")
        program.popen.send_signal(signal.SIGTERM)
        expect_equal(program.wait_exit(20, road, "the program to end on SIGTERM"), 0, road, "exit code")
        expect_equal(tray_images(box), [], road, "tray images left after SIGTERM")
        check_log(box, program, started)
