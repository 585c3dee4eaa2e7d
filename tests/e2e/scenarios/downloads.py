"""Downloads keep the user's files, and a file never replaces the application. The downloads
folder is set in `user-dirs.dirs` and holds the user's own `report.csv`. Real X clicks (xdotool)
start each download in the table below: exports of `report.csv` (a link with `download`, and a
plain link to an attachment), a `download` link aimed at `_blank`, a plain link to a CSV answer,
`blob:` and `data:` links with `download` (the latter named "../.status.csv", which neither leaves
the folder nor hides), and, through the context menu of a same-origin image, "Open Image in New
Window" and "Save Image As". Each saves its file under the next free name while the application
stays on its page (the same page load answers the next step); the user's file is unchanged. An
export whose body breaks off halfway leaves nothing and is logged as a warning. At the end the
folder holds exactly the user's file and the saved ones: no temporary file is left."""

import json
import subprocess
from pathlib import Path

from harness import texts
from harness.desktop import FAR_ZONE, desktop, hand_over, main_window, quit_from_tray, utc_now
from harness.logcheck import check_log
from harness.roads import expect_equal, wait_until
from harness.sandbox import IDENTIFIER
from harness.standin import StandIn
from harness.x11 import screenshot
from scenarios.foreign_links import _same_page

EXPORT = "station,alarm\nabc-1,overheat\n".encode()
TABLE = "station,status\nabc-1,ok\n".encode()
IMAGE = (Path(__file__).resolve().parents[3] / "web" / "logo.png").read_bytes()
USERS_OWN = b"the user's own report, kept\n"
ATTACHMENT = [("Content-Disposition", 'attachment; filename="report.csv"')]
BROKEN_OFF = "Connection terminated unexpectedly"  # the engine's text for a body that breaks off

# (path, content type, body, more headers, whether the body breaks off halfway)
SERVED = [
    ("/export.csv", "text/csv", EXPORT, ATTACHMENT, False),
    ("/summary.csv", "text/csv", EXPORT, [], False),
    ("/table.csv", "text/csv; charset=utf-8", TABLE, [], False),
    ("/chart.png", "image/png", IMAGE, [], False),
    ("/broken.csv", "text/csv", EXPORT * 4096, [("Content-Disposition", "attachment")], True),
]

# (road, what the page puts up, the mouse button, keys in the context menu, the file saved and
# its bytes; None where nothing is saved)
DOWNLOADS = [
    ("an export by a link with download", dict(url="/export.csv", download=""), 1, [], "report (1).csv", EXPORT),
    ("a second export by a link to the attachment", dict(url="/export.csv"), 1, [], "report (2).csv", EXPORT),
    ("a third export", dict(url="/export.csv", download=""), 1, [], "report (3).csv", EXPORT),
    ("a download link aimed at _blank", dict(url="/summary.csv", target="_blank", download=""), 1, [], "summary.csv",
     EXPORT),
    ("a plain link to a CSV answer", dict(url="/table.csv"), 1, [], "table.csv", TABLE),
    ("a blob: link with download", dict(blob="abc-1,ok\n", download="status.csv"), 1, [], "status.csv", b"abc-1,ok\n"),
    ("a data: link with download", dict(url="data:text/csv,abc-2%2Cok", download="../.status.csv"), 1, [],
     "status (1).csv", b"abc-2,ok"),
    ("Open Image in New Window", dict(shape="image", url="/chart.png"), 3, ["Down", "Return"], "chart.png", IMAGE),
    ("Save Image As", dict(shape="image", url="/chart.png"), 3, ["Down", "Down", "Return"], "chart (1).png", IMAGE),
    ("an export that breaks off", dict(url="/broken.csv"), 1, [], None, None),
]


def run(options):
    with desktop(options, "downloads") as box, StandIn(options.port) as standin:
        box.write_settings(auto_check_updates=False)
        (box.config / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n', encoding="utf-8")
        folder = box.home / "Downloads"
        folder.mkdir()
        (folder / "report.csv").write_bytes(USERS_OWN)
        for path, content_type, body, headers, breaks_off in SERVED:
            standin.serve(path, content_type, body, headers, breaks_off)
        started = utc_now()
        program = box.start_program(env=FAR_ZONE)
        loaded = hand_over(standin)
        window = main_window(box, "main window")
        saved = ["report.csv"]
        for road, step, button, keys, name, body in DOWNLOADS:
            _click(options, box, window, standin, road, step, button, keys)
            if name:
                saved.append(name)
                wait_until(lambda: sorted(p.name for p in folder.iterdir()) == sorted(saved), 20, road,
                           f"the downloads folder to hold {sorted(saved)}; it holds "
                           f"{sorted(p.name for p in folder.iterdir())}")
                expect_equal((folder / name).read_bytes(), body, road, f"the bytes of {name}")
            else:
                wait_until(lambda: box.log_has(f"download broken.csv failed: {BROKEN_OFF}"), 20, road,
                           "the failed download's warning in the log")
                expect_equal(sorted(p.name for p in folder.iterdir()), sorted(saved), road,
                             "what the downloads folder holds")
            expect_equal((folder / "report.csv").read_bytes(), USERS_OWN, road, "the user's own report.csv")
            _same_page(standin, road, loaded)
        expect_equal(len(standin.loads()), 1, "the application", "page loads in the window")
        quit_from_tray(box, program)
        check_log(box, program, started,
                  expected_warnings=[(texts.WEBVIEW, f"download broken.csv failed: {BROKEN_OFF}")],
                  required_info=[(texts.WEBVIEW, f"download saved as {folder / name}")
                                 for _, _, _, _, name, _ in DOWNLOADS if name] + [(texts.TRAY, "выход по команде из tray")])


def _click(options, box, window, standin, road, step, button, keys):
    """Puts up the page's link or image and clicks it with the X pointer (`button`), then presses
    `keys` in the context menu that a right click opens, with a screenshot of the menu before the
    last key (which picks the item)."""
    answer = standin.run_step(road, road, kind="target", **step)
    where = json.loads(answer["value"])
    x, y = round(where["x"] * where["ratio"]), round(where["y"] * where["ratio"])
    shown = _visible_windows(box)
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", str(button)],
                   env={"DISPLAY": box.display}, check=True, timeout=10)
    if keys:
        wait_until(lambda: len(_visible_windows(box)) > len(shown), 10, road, "the context menu")
        subprocess.run(["xdotool", "key", "--delay", "100", *keys[:-1]], env={"DISPLAY": box.display}, check=True,
                       timeout=10)
        options.screenshots.mkdir(parents=True, exist_ok=True)
        screenshot(box.display, options.screenshots / f"downloads-{road.replace(' ', '-')}.png", "#000000")
        subprocess.run(["xdotool", "key", keys[-1]], env={"DISPLAY": box.display}, check=True, timeout=10)
        wait_until(lambda: len(_visible_windows(box)) == len(shown), 10, road, "the context menu to close")


def _visible_windows(box):
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", IDENTIFIER],
                          env={"DISPLAY": box.display}, capture_output=True, text=True, check=False)
    return done.stdout.split()
