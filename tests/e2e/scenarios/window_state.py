"""The window's place and size on real desktops, kept in `.window-state.json`.

- hidden_quit (openbox): a window moved by the window manager, closed to the tray and quit from
  the tray keeps the moved position in the record; maximized, closed to the tray and ended by
  SIGTERM, it keeps maximized and the position and size from before; moved and minimized, then
  quit from the tray, it keeps the moved position.
- unmaximize (openbox): a window restored maximized returns to its recorded size when the user
  un-maximizes it, and that size stays in the record.
- fit (openbox on a 1280x1024 screen): the first start's window (1440x900 inside) and a recorded
  window as large as the screen come up with their frame inside the work area.
- wayland (weston's headless compositor, one 1366x768 output): the window, title bar included,
  fits the output, and the record keeps its position, which a Wayland client cannot know.
"""

import json
import signal
import subprocess

from harness import window_manager as wm
from harness.desktop import FAR_ZONE, desktop, main_window, quit_from_tray
from harness.roads import check, expect_equal, fail, wait_until
from harness.standin import StandIn
from harness.x11 import map_state, request_close, screenshot


def _record(box):
    return json.loads(box.window_state_file.read_text(encoding="utf-8"))["main"]


def _write_record(box, **values):
    record = {"width": 1200, "height": 800, "x": 100, "y": 60, "prev_x": 100, "prev_y": 60, "maximized": False,
              "visible": True, "decorated": True, "fullscreen": False}
    record.update(values)
    box.app_config.mkdir(parents=True, exist_ok=True)
    box.window_state_file.write_text(json.dumps({"main": record}), encoding="utf-8")


def _wait_for(probe, expected, road, what, timeout=10):
    """Waits until probe() gives `expected`; fails with the last value seen."""
    latest = {}

    def reached():
        latest["value"] = probe()
        return latest["value"] == expected

    try:
        wait_until(reached, timeout, road, what)
    except AssertionError:
        expect_equal(latest.get("value"), expected, road, what)


def _shown_window(box, road):
    window = main_window(box, road)
    _wait_for(lambda: map_state(box.display, window), "IsViewable", road, "the main window's map state")
    return window


def _stable_frame(box, window, road):
    """The window's frame once it has stopped changing (the program fits it after it is shown)."""
    seen = []

    def settled():
        seen.append(wm.frame(box.display, window))
        return len(seen) >= 5 and len(set(seen[-5:])) == 1

    wait_until(settled, 15, road, "the main window's frame to settle", interval=0.2)
    return seen[-1]


def _close_to_tray(box, window, road):
    request_close(box.display, window)
    _wait_for(lambda: map_state(box.display, window), "IsUnMapped", road, "the main window's map state")


def hidden_quit(options):
    with desktop(options, "window_state_hidden_quit", screen="1920x1200") as box:
        box.start_window_manager()
        box.write_settings(auto_check_updates=False, first_close_hint_shown=True)

        road = "moved, closed to the tray, quit from the tray"
        program = box.start_program(env=FAR_ZONE)
        window = _shown_window(box, road)
        _stable_frame(box, window, road)
        wm.move(box.display, window, 400, 200)
        _wait_for(lambda: wm.frame(box.display, window)[:2], (400, 200), road, "the moved frame's position")
        width, height = wm.inner_size(box.display, window)
        _close_to_tray(box, window, road)
        quit_from_tray(box, program, road)
        record = _record(box)
        expect_equal((record["x"], record["y"], record["prev_x"], record["prev_y"]), (400, 200, 400, 200), road,
                     "recorded position")
        expect_equal((record["width"], record["height"], record["maximized"], record["visible"]),
                     (width, height, False, False), road, "recorded size, maximized and visible")

        road = "maximized, closed to the tray, ended by SIGTERM"
        program = box.start_program(env=FAR_ZONE)
        window = _shown_window(box, road)
        expect_equal(_stable_frame(box, window, road)[:2], (400, 200), road, "the restored frame's position")
        wm.maximize(box.display, window)
        wait_until(lambda: wm.maximized(box.display, window), 10, road, "the window maximized")
        _stable_frame(box, window, road)
        _close_to_tray(box, window, road)
        program.popen.send_signal(signal.SIGTERM)
        expect_equal(program.wait_exit(20, road, "the program to end after SIGTERM"), 0, road, "exit code")
        record = _record(box)
        expect_equal((record["x"], record["y"], record["width"], record["height"], record["maximized"]),
                     (400, 200, width, height, True), road, "recorded position, size and maximized")

        road = "moved, minimized, quit from the tray"
        box.window_state_file.unlink()
        program = box.start_program(env=FAR_ZONE)
        window = _shown_window(box, road)
        _stable_frame(box, window, road)
        wm.move(box.display, window, 300, 150)
        _wait_for(lambda: wm.frame(box.display, window)[:2], (300, 150), road, "the moved frame's position")
        wm.minimize(box.display, window)
        _wait_for(lambda: map_state(box.display, window), "IsUnMapped", road, "the minimized window's map state")
        quit_from_tray(box, program, road)
        record = _record(box)
        expect_equal((record["x"], record["y"], record["maximized"]), (300, 150, False), road,
                     "recorded position and maximized")


def unmaximize(options):
    with desktop(options, "window_state_unmaximize") as box:
        box.start_window_manager()
        box.write_settings(auto_check_updates=False)
        _write_record(box, width=1200, height=800, x=100, y=60, maximized=True)

        road = "restored maximized, then un-maximized"
        program = box.start_program(env=FAR_ZONE)
        window = _shown_window(box, road)
        wait_until(lambda: wm.maximized(box.display, window), 10, road, "the window maximized")
        _stable_frame(box, window, road)
        wm.unmaximize(box.display, window)
        _wait_for(lambda: wm.inner_size(box.display, window), (1200, 800), road, "the un-maximized inner size")
        expect_equal(_stable_frame(box, window, road)[:2], (100, 60), road, "the un-maximized frame's position")
        quit_from_tray(box, program, road)
        record = _record(box)
        expect_equal((record["width"], record["height"], record["x"], record["y"], record["maximized"]),
                     (1200, 800, 100, 60, False), road, "the record after un-maximizing")


def fit(options):
    with desktop(options, "window_state_fit", screen="1280x1024") as box:
        box.start_window_manager()
        box.write_settings(auto_check_updates=False)
        area = wm.work_area(box.display)
        options.screenshots.mkdir(parents=True, exist_ok=True)
        for road, record in (("first start on a 1280x1024 screen", None),
                             ("a recorded window as large as the screen", {"width": 1280, "height": 1024, "x": 0,
                                                                           "y": 0, "prev_x": 0, "prev_y": 0})):
            box.window_state_file.unlink(missing_ok=True)
            if record:
                _write_record(box, **record)
            program = box.start_program(env=FAR_ZONE)
            window = _shown_window(box, road)
            x, y, width, height = _stable_frame(box, window, road)
            shot = options.screenshots / f"window_state_fit_{'restored' if record else 'first'}.png"
            screenshot(box.display, shot, "#000000")
            check(area[0] <= x and area[1] <= y and x + width <= area[0] + area[2] and y + height <= area[1] + area[3],
                  road, f"the frame {(x, y, width, height)} lies outside the work area {area} (see {shot})")
            quit_from_tray(box, program, road)


def wayland(options):
    with desktop(options, "window_state_wayland") as box, StandIn(options.port) as standin:
        box.write_settings(auto_check_updates=False)
        on_weston = box.start_wayland(1366, 768)
        options.screenshots.mkdir(parents=True, exist_ok=True)
        for road, record in (("first start on Wayland", None),
                             ("a recorded 2000x1200 window at 700,400 on Wayland",
                              {"width": 2000, "height": 1200, "x": 700, "y": 400, "prev_x": 700, "prev_y": 400})):
            box.window_state_file.unlink(missing_ok=True)
            if record:
                _write_record(box, **record)
            loads = len(standin.loads("/"))
            program = box.start_program(env={**FAR_ZONE, **on_weston})
            wait_until(lambda: len(standin.loads("/")) > loads, 45, road,
                       "the remote application's root page loaded in the window")
            _wayland_screenshot(box, options.screenshots / f"window_state_wayland_{'restored' if record else 'first'}.png",
                                on_weston, road)
            program.popen.send_signal(signal.SIGTERM)
            expect_equal(program.wait_exit(20, road, "the program to end after SIGTERM"), 0, road, "exit code")
            saved = _record(box)
            # The title bar is part of the window: the inner height is less than the output's.
            check(saved["width"] <= 1366 and saved["height"] < 768, road,
                  f"the window does not fit the 1366x768 output: {saved}")
            expect_equal((saved["x"], saved["y"], saved["prev_x"], saved["prev_y"]),
                         (700, 400, 700, 400) if record else (0, 0, 0, 0), road, "recorded position")


def _wayland_screenshot(box, path, on_weston, road):
    """The output as weston's screenshooter saves it (weston runs with --debug for that)."""
    before = set(box.root.glob("wayland-screenshot-*.png"))
    subprocess.run(["weston-screenshooter"], env={"XDG_RUNTIME_DIR": str(box.runtime), **on_weston}, cwd=box.root,
                   capture_output=True, timeout=30, check=False)
    made = sorted(set(box.root.glob("wayland-screenshot-*.png")) - before)
    if not made:
        fail(road, "weston's screenshooter saved no picture")
    made[-1].replace(path)
