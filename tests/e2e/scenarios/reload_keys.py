"""The reload keys, pressed with real X input (xdotool) on a page of the stand-in: F5 and Ctrl+R
make a new request for the page, Shift+F5 and Ctrl+Shift+R one that bypasses the cache; Ctrl+R
counts in a Russian layout too (the key that types "к" there). A page that cancels F5 keeps it:
the page hears the key, the same page load answers the next step and no request is made."""

import subprocess

from harness import texts
from harness.desktop import FAR_ZONE, desktop, hand_over, main_window, quit_from_tray, utc_now
from harness.logcheck import check_log
from harness.roads import expect_equal, wait_until
from harness.standin import StandIn

PAGE = "/reports"

# What the request of a reload says of the cache: nothing, or that it bypasses it.
NORMAL = {"cache-control": None, "pragma": None}
BYPASS = {"cache-control": "no-cache", "pragma": "no-cache"}

# (road, the keys xdotool presses, the X keyboard layouts then, the keys the page cancels, what
# the new request of the page says of the cache; None where none may come). After a reload that
# bypasses the cache, WebKit's plain reload of that page bypasses it too: those rows come last.
KEYS = [
    ("F5", "F5", "us", [], NORMAL),
    ("Ctrl+R", "ctrl+r", "us", [], NORMAL),
    ("Ctrl+R in a Russian layout", "ctrl+Cyrillic_ka", "ru,us", [], NORMAL),
    ("F5 that the page cancels", "F5", "us", ["F5"], None),
    ("Shift+F5", "shift+F5", "us", [], BYPASS),
    ("Ctrl+Shift+R", "ctrl+shift+r", "us", [], BYPASS),
]


def run(options):
    with desktop(options, "reload_keys") as box, StandIn(options.port) as standin:
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        program = box.start_program(lang="en_US.UTF-8", env=FAR_ZONE)
        hand_over(standin)
        window = main_window(box, "main window")
        standin.queue_step("the page", "to the page", kind="navigate", url=standin.origin + PAGE)
        wait_until(lambda: standin.loads(PAGE), 20, "the page", f"{PAGE} loaded in the window")

        for road, keys, layouts, cancel, cache in KEYS:
            load = standin.loads(PAGE)[-1]["load"]
            standin.run_step(road, f"keys: {road}", kind="keys", cancel=cancel)
            _layouts(box, layouts)
            subprocess.run(["xdotool", "mousemove", "--window", str(window), "200", "200", "key", keys],
                           env={"DISPLAY": box.display}, check=True, timeout=10)
            if cache is None:
                wait_until(lambda: [r for r in standin.reports("key") if r["load"] == load and r["cancelled"]], 10,
                           road, "the page to hear the key it cancels")
                again = standin.run_step(road, f"after: {road}", kind="globals")
                expect_equal(again["load"], load, road, "the page load that answers after the key")
            else:
                wait_until(lambda: standin.loads(PAGE)[-1]["load"] != load, 10, road, f"{PAGE} loaded again")
                headers = standin.headers(PAGE)[-1]
                expect_equal({name: headers.get(name) for name in cache}, cache, road,
                             "what the page's new request says of the cache")
            _layouts(box, "us")
        # One request, and one load, for the first visit and for each reload: none for the cancelled key.
        visits = 1 + sum(cache is not None for *_, cache in KEYS)
        expect_equal(len(standin.requests(PAGE)), visits, "reload keys", f"requests for {PAGE}")
        expect_equal(len(standin.loads(PAGE)), visits, "reload keys", f"loads of {PAGE} in the window")

        quit_from_tray(box, program)
        check_log(box, program, started, required_info=[(texts.TRAY, "выход по команде из tray")])


def _layouts(box, layouts):
    subprocess.run(["setxkbmap", "-display", box.display, "-layout", layouts], check=True, timeout=10)
