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
  fits the output (as the page reads its size), and the record keeps the size before the fit and
  its position, which a Wayland client cannot know.
- outputs (sway, two headless outputs, floating windows with sway's title bar and border): a
  table of output layouts and scales; for each, three starts in a row, each showing the window
  with its frame inside the focused output at the expected logical size, and recording the size
  the user made (the record's, or the first start's 1440x900 in that output's physical pixels),
  not the fitted one, every time. Then one 2560x1440 output whose scale goes 1, 2, 1 between
  starts: at scale 2 the window is shown at its minimum size, and the last start shows the
  first start's size again (see outputs.txt in the artifacts).
"""

import json
import signal
import subprocess

from harness import window_manager as wm
from harness.desktop import FAR_ZONE, desktop, main_window, quit_from_tray
from harness.roads import check, expect_equal, fail, wait_until
from harness.sandbox import IDENTIFIER
from harness.standin import StandIn
from harness.sway import Sway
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


# What a window manager's rounding may move a window by, in pixels.
WM_ROUNDING = 2


def _near(position, expected):
    return all(abs(a - b) <= WM_ROUNDING for a, b in zip(position, expected))


def _near_frame(box, window, expected, road):
    """The frame's position once it is at `expected`, give or take the window manager's rounding."""
    latest = {}

    def reached():
        latest["value"] = wm.frame(box.display, window)[:2]
        return _near(latest["value"], expected)

    try:
        wait_until(reached, 10, road, "the moved frame's position")
    except AssertionError:
        expect_equal(latest.get("value"), expected, road, "the moved frame's position")
    return latest["value"]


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
        moved = _near_frame(box, window, (400, 200), road)
        width, height = wm.inner_size(box.display, window)
        _close_to_tray(box, window, road)
        quit_from_tray(box, program, road)
        record = _record(box)
        position = (record["x"], record["y"])
        check(_near(position, moved) and (record["prev_x"], record["prev_y"]) == position, road,
              f"the record {record} does not hold the moved position {moved}")
        expect_equal((record["width"], record["height"], record["maximized"], record["visible"]),
                     (width, height, False, False), road, "recorded size, maximized and visible")

        road = "maximized, closed to the tray, ended by SIGTERM"
        program = box.start_program(env=FAR_ZONE)
        window = _shown_window(box, road)
        restored = _stable_frame(box, window, road)[:2]
        check(_near(restored, moved), road, f"the restored frame lies at {restored}, not at {moved}")
        wm.maximize(box.display, window)
        wait_until(lambda: wm.maximized(box.display, window), 10, road, "the window maximized")
        _stable_frame(box, window, road)
        _close_to_tray(box, window, road)
        program.popen.send_signal(signal.SIGTERM)
        expect_equal(program.wait_exit(20, road, "the program to end after SIGTERM"), 0, road, "exit code")
        record = _record(box)
        check(_near((record["x"], record["y"]), moved), road, f"the record {record} does not hold {moved}")
        expect_equal((record["width"], record["height"], record["maximized"]), (width, height, True), road,
                     "recorded size and maximized")

        road = "moved, minimized, quit from the tray"
        box.window_state_file.unlink()
        program = box.start_program(env=FAR_ZONE)
        window = _shown_window(box, road)
        _stable_frame(box, window, road)
        wm.move(box.display, window, 300, 150)
        moved = _near_frame(box, window, (300, 150), road)
        wm.minimize(box.display, window)
        _wait_for(lambda: map_state(box.display, window), "IsUnMapped", road, "the minimized window's map state")
        quit_from_tray(box, program, road)
        record = _record(box)
        check(_near((record["x"], record["y"]), moved) and not record["maximized"], road,
              f"the record {record} does not hold the moved position {moved}, not maximized")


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
        wait_until(lambda: wm.work_area(box.display), 10, "test desktop", "openbox's work area")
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
            outer = _fitted_outer_size(standin, road, (1366, 768))
            _wayland_screenshot(box, options.screenshots / f"window_state_wayland_{'restored' if record else 'first'}.png",
                                on_weston, road)
            program.popen.send_signal(signal.SIGTERM)
            expect_equal(program.wait_exit(20, road, "the program to end after SIGTERM"), 0, road, "exit code")
            saved = _record(box)
            # Nobody resized the window: the record keeps the size it had before the fit.
            expect_equal((saved["width"], saved["height"]), (2000, 1200) if record else (1440, 900), road,
                         f"recorded size (shown with its frame at {outer})")
            expect_equal((saved["x"], saved["y"], saved["prev_x"], saved["prev_y"]),
                         (700, 400, 700, 400) if record else (0, 0, 0, 0), road, "recorded position")


def _fitted_outer_size(standin, road, output):
    """The window's size with its frame (GTK's, with the margin of its shadow), as the page reads
    it, once it fits `output`; fails with the last size read."""
    latest = {}

    def fits():
        latest["reads"] = latest.get("reads", 0) + 1
        ok, answer = standin.invoke(road, f"outer size {latest['reads']}", "plugin:window|outer_size")
        if not ok:
            latest["size"] = f"unread: {answer}"
            return False
        size = json.loads(answer)
        latest["size"] = (size["width"], size["height"])
        return latest["size"][0] <= output[0] and latest["size"][1] <= output[1]

    try:
        wait_until(fits, 20, road, "the window with its frame to fit the output", interval=0.5)
    except AssertionError:
        fail(road, f"the window with its frame, {latest.get('size')}, does not fit the {output} output")
    return latest["size"]


def _wayland_screenshot(box, path, on_weston, road):
    """The output as weston's screenshooter saves it (weston runs with --debug for that)."""
    before = set(box.root.glob("wayland-screenshot-*.png"))
    subprocess.run(["weston-screenshooter"], env={"XDG_RUNTIME_DIR": str(box.runtime), **on_weston}, cwd=box.root,
                   capture_output=True, timeout=30, check=False)
    made = sorted(set(box.root.glob("wayland-screenshot-*.png")) - before)
    if not made:
        fail(road, "weston's screenshooter saved no picture")
    made[-1].replace(path)



# Layouts: {output: (mode width, mode height, x, y, scale)}, the mode in physical pixels and the
# position in logical ones; the output the window opens on (the focused one); the record before
# the first start (None: a first start); the logical inner size the window is to have there
# (sway's frame around it is 4 x 27, a 2 px border and a 25 px title bar, and sway centres a new
# window without its title bar, so the window leaves 4 x 52 of the output free). Nobody resizes
# the window: every start records the record's size, or the first start's 1440x900 in the
# output's physical pixels.
OUTPUT_LAYOUTS = (
    ("a laptop at scale 2, first start",
     {"HEADLESS-1": (2560, 1440, 0, 0, 2)}, "HEADLESS-1", None, (1276, 668)),
    ("scale 2 beside a scale-1 output 0, first start",
     {"HEADLESS-1": (1920, 1080, 0, 0, 1), "HEADLESS-2": (3840, 2160, 1920, 0, 2)}, "HEADLESS-2", None,
     (1440, 900)),
    ("a 1200x700 record on scale 2 beside a scale-1 output 0",
     {"HEADLESS-1": (1280, 720, 0, 0, 1), "HEADLESS-2": (2560, 1440, 1280, 0, 2)}, "HEADLESS-2",
     (2400, 1400), (1200, 668)),
    ("a 1440x900 record on scale 1 beside a scale-2 output 0",
     {"HEADLESS-1": (2560, 1440, 0, 0, 2), "HEADLESS-2": (1920, 1080, 1280, 0, 1)}, "HEADLESS-2",
     (1440, 900), (1440, 900)),
    ("first start on a 1280x720 output beside a 1920x1080 one",
     {"HEADLESS-1": (1280, 720, 0, 0, 1), "HEADLESS-2": (1920, 1080, 1280, 0, 1)}, "HEADLESS-1", None,
     (1276, 668)),
    ("an 1800x1000 record on a 1280x720 output apart from a 1920x1080 one",
     {"HEADLESS-1": (1280, 720, 0, 0, 1), "HEADLESS-2": (1920, 1080, 3000, 500, 1)}, "HEADLESS-1",
     (1800, 1000), (1276, 668)),
    ("a 2400x1400 record on a 1920x1080 output beside a 1280x720 one",
     {"HEADLESS-1": (1280, 720, 0, 0, 1), "HEADLESS-2": (1920, 1080, 1280, 0, 1)}, "HEADLESS-2",
     (2400, 1400), (1916, 1028)),
)


def outputs(options):
    with desktop(options, "window_state_outputs") as box, Sway(box, IDENTIFIER) as sway:
        box.write_settings(auto_check_updates=False)
        table = []
        try:
            for name, layout, focused, record, inner in OUTPUT_LAYOUTS:
                _layout_starts(box, sway, table, name, layout, focused, record, inner)
            _scale_round_trip(box, sway, table)
        finally:
            (box.artifacts / "outputs.txt").write_text("\n".join(table) + "\n", encoding="utf-8")


def _layout_starts(box, sway, table, name, layout, focused, record, inner):
    sway.lay_out(layout, focused)
    box.window_state_file.unlink(missing_ok=True)
    if record:
        _write_record(box, width=record[0], height=record[1], x=0, y=0, prev_x=0, prev_y=0)
    scale = layout[focused][4]
    for start in (1, 2, 3):
        road = f"{name}, start {start}"
        program = box.start_program(env={**FAR_ZONE, **sway.environment})
        output, frame, content = _settled_sway_window(sway, program, road)
        x, y, width, height = sway.outputs()[output][:4]
        table.append(f"{name} | start {start} | {output} frame {frame} inner {content}")
        expect_equal(output, focused, road, "the output the window opened on")
        check(x <= frame[0] and y <= frame[1] and frame[0] + frame[2] <= x + width
              and frame[1] + frame[3] <= y + height, road,
              f"the frame {frame} with its title bar lies outside the output {(x, y, width, height)}")
        expect_equal(content, inner, road, "the window's inner size")
        program.popen.send_signal(signal.SIGTERM)
        expect_equal(program.wait_exit(20, road, "the program to end after SIGTERM"), 0, road, "exit code")
        saved = (_record(box)["width"], _record(box)["height"])
        table[-1] += f" | saved {saved}"
        expect_equal(saved, record or (1440 * scale, 900 * scale), road, "the recorded size")


def _scale_round_trip(box, sway, table):
    """One 2560x1440 output at scale 1, then 2, then 1 again, nobody resizing the window: at scale 2
    the first start's record (720x450 there) is shown at the 1000x640 minimum, and that clamp is
    not recorded, so the last start shows the first start's size."""
    box.window_state_file.unlink(missing_ok=True)
    shown = []
    for start, scale in enumerate((1, 2, 1), 1):
        road = f"one 2560x1440 output at scale {scale}, start {start} of the round trip 1, 2, 1"
        sway.lay_out({"HEADLESS-1": (2560, 1440, 0, 0, scale)}, "HEADLESS-1")
        program = box.start_program(env={**FAR_ZONE, **sway.environment})
        output, frame, content = _settled_sway_window(sway, program, road)
        shown.append(content)
        program.popen.send_signal(signal.SIGTERM)
        expect_equal(program.wait_exit(20, road, "the program to end after SIGTERM"), 0, road, "exit code")
        saved = (_record(box)["width"], _record(box)["height"])
        table.append(f"{road} | {output} frame {frame} inner {content} | saved {saved}")
        if scale == 2:
            expect_equal(content, (1000, 640), road, "the window's inner size, its minimum")
        expect_equal(saved, (1440, 900), road, "the recorded size, the first start's")
    expect_equal(shown[2], shown[0], "the round trip of scales 1, 2, 1", "the last start's inner size")


def _settled_sway_window(sway, program, road):
    """Where sway shows the program's window once it has stayed the same for a second."""
    seen = []

    def settled():
        check(program.running(), road, "the program ended while its window was awaited")
        seen.append(sway.window_of(program.popen.pid))
        return len(seen) >= 6 and seen[-1] is not None and len(set(seen[-6:])) == 1

    wait_until(settled, 45, road, "the window to settle on an output", interval=0.2)
    return seen[-1]
