"""Another web site is decided before the window sends it anything. The stand-in's page holds a
request open at its origin; the other site (127.0.0.2) accepts connections and never answers.
A real click on a link to it hands it to the system handler at once, the site sees no request,
the held request stays open and the same page load answers the next step. A script's
`location.href` to the site and a real click on a POST form's button to it go to the system
handler too, and nothing (no form body) reaches the site."""

import json
import subprocess
import time

from harness import texts
from harness.desktop import FAR_ZONE, desktop, hand_over, main_window, quit_from_tray, utc_now
from harness.logcheck import check_log
from harness.roads import check, expect_equal, wait_until
from harness.silent_site import SilentSite
from harness.standin import StandIn

# Well beyond the moment the decision takes, well below any wait for the site.
OPENER_DEADLINE = 5


def run(options):
    with desktop(options, "foreign_links") as box, StandIn(options.port) as standin, SilentSite() as site:
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        program = box.start_program(lang="en_US.UTF-8", env=FAR_ZONE)
        loaded = hand_over(standin)
        window = main_window(box, "main window")

        road = "a real click on a link to another site"
        standin.run_step(road, "hold", kind="hold")
        wait_until(lambda: standin.holds() == [True], 10, road, "the page's held request at the origin")
        link = site.origin + "/clicked?x=1"
        clicked = _click(box, window, standin, road, "link", dict(url=link))
        _opened_at_once(box, road, link, clicked)
        expect_equal(standin.holds(), [True], road, "the held request is still open at the origin")
        _same_page(standin, road, loaded)
        standin.release_holds()
        expect_equal(standin.run_step(road, "held result", kind="hold_result")["value"],
                     json.dumps("answered 200 released"), road, "what the page's held request got")

        road = "a script's location.href to another site"
        scripted = site.origin + "/scripted"
        standin.run_step(road, "scripted", kind="navigate", url=scripted)
        wait_until(lambda: scripted in box.opened(), 10, road, f"the system handler asked to open {scripted}")
        _same_page(standin, road, loaded)

        road = "a real click on a POST form's button to another site"
        action = site.origin + "/submit"
        clicked = _click(box, window, standin, road, "form", dict(url=action, form="post", secret="form body"))
        _opened_at_once(box, road, action, clicked)
        _same_page(standin, road, loaded)

        expect_equal(site.connections(), [], "the other site", "connections it accepted")
        expect_equal(box.opened(), [link, scripted, action], "system handler", "every link handed to it")
        quit_from_tray(box, program)
        check_log(box, program, started,
                  required_info=[(texts.LIB, "nav \u2192 системный обработчик: http://127.0.0.2")] * 3
                  + [(texts.TRAY, "выход по команде из tray")])


def _click(box, window, standin, road, label, step):
    """Puts a large link or button on the page and clicks it with the X pointer; gives the time."""
    answer = standin.run_step(road, label, kind="target", **step)
    where = json.loads(answer["value"])
    x, y = round(where["x"] * where["ratio"]), round(where["y"] * where["ratio"])
    clicked = time.monotonic()
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"],
                   env={"DISPLAY": box.display}, check=True, timeout=10)
    return clicked


def _opened_at_once(box, road, url, clicked):
    wait_until(lambda: url in box.opened(), OPENER_DEADLINE, road, f"the system handler asked to open {url}",
               interval=0.02)
    print(f"[{road}] click → system handler: {time.monotonic() - clicked:.2f} s")


def _same_page(standin, road, loaded):
    """The window stays on its page: the same load answers the next step."""
    again = standin.run_step(road, f"after: {road}", kind="globals")
    check(again["load"] == loaded["load"], road, "another page load answered after the decision")
