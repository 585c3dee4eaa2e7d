"""Another web site is decided before the window sends it anything. The stand-in's page holds a
request open at its origin; the other site (127.0.0.2) accepts connections and never answers.
Real clicks on links and form buttons to it, of every kind in the table below, hand it to the
system handler at once, while the held request stays open and the same page load answers the next
step; a click that the page cancels is left to the page. A script's `location.href` to the site
goes to the system handler too. The site accepts no connection (no form body reaches it).

`unstored_filter`: where the cache folder cannot take the window's document filter it is
compiled for the run alone (one warning, nothing left behind), and a script's `location.href` to
the silent site still reaches the system handler without a request; where no filter can be made
at all (an error), the address reaches the system handler all the same."""

import json
import subprocess
import time
import urllib.parse

from harness import texts
from harness.desktop import FAR_ZONE, desktop, hand_over, main_window, quit_from_tray, utc_now
from harness.logcheck import check_log
from harness.roads import check, expect_equal, wait_until
from harness.sandbox import IDENTIFIER
from harness.silent_site import SilentSite
from harness.standin import StandIn

# Well beyond the moment the decision takes, well below any wait for the site.
OPENER_DEADLINE = 3

# Real clicks: (road, what the page puts up, its path on the other site, the address the system
# handler gets; None where the page cancels the click itself).
CLICKS = [
    ("a link", dict(), "/clicked?x=1", "/clicked?x=1"),
    ("a link whose own listener stops the click", dict(stop="link"), "/stopped", "/stopped"),
    ("a link in a menu that stops the click", dict(stop="holder"), "/menu", "/menu"),
    ("an SVG link", dict(shape="svg"), "/svg", "/svg"),
    ("a link in a shadow root", dict(shape="shadow"), "/shadow", "/shadow"),
    ("a GET form with a control named action", dict(shape="form", method="get", fields={"action": "archive"}),
     "/form", "/form?action=archive"),
    ("a POST form's button", dict(shape="form", method="post", fields={"secret": "form body"}), "/submit",
     "/submit"),
    ("a link whose click the page cancels", dict(stop="link", cancel=True), "/cancelled", None),
]


def run(options):
    with desktop(options, "foreign_links") as box, StandIn(options.port) as standin, SilentSite() as site:
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        program = box.start_program(lang="en_US.UTF-8", env=FAR_ZONE)
        loaded = hand_over(standin)
        window = main_window(box, "main window")

        road = "real clicks to another site"
        standin.run_step(road, "hold", kind="hold")
        wait_until(lambda: standin.holds() == [True], 10, road, "the page's held request at the origin")
        handed = []
        for road, shape, path, opened in CLICKS:
            clicked = _click(box, window, standin, road, dict(shape, url=site.origin + path))
            if opened:
                handed.append(site.origin + opened)
                _opened_at_once(box, road, handed[-1], clicked)
            expect_equal(standin.holds(), [True], road, "the held request is still open at the origin")
            _same_page(standin, road, loaded)
        expect_equal(box.opened(), handed, "system handler", "the clicked addresses handed to it")
        standin.release_holds()
        expect_equal(standin.run_step(road, "held result", kind="hold_result")["value"],
                     json.dumps("answered 200 released"), road, "what the page's held request got")

        road = "a script's location.href to another site"
        scripted = site.origin + "/scripted"
        _scripted(box, standin, road, scripted)
        _same_page(standin, road, loaded)

        expect_equal(site.connections(), [], "the other site", "connections it accepted")
        expect_equal(box.opened(), handed + [scripted], "system handler", "every link handed to it")
        quit_from_tray(box, program)
        check_log(box, program, started,
                  required_info=[(texts.LIB, "nav \u2192 системный обработчик: http://127.0.0.2")] * len(handed + [scripted])
                  + [(texts.TRAY, "выход по команде из tray")])


def unstored_filter(options):
    with desktop(options, "unstored_filter") as box, SilentSite() as site:
        box.write_settings(auto_check_updates=False)
        store = box.cache / IDENTIFIER / "content-filters"
        store.parent.mkdir(parents=True)
        store.write_text("not a folder")
        no_tmp = box.root / "no-tmp"
        no_tmp.write_text("not a folder")
        # (road, TMPDIR, the warnings and the errors of the run)
        rows = [
            ("a file where the cache folder keeps the filter", box.tmp,
             [(texts.WEBVIEW, f"the main frame's document filter cannot be kept in {store}: Not a directory; "
                              "compiled for this run only")], []),
            ("no folder for the filter at all", no_tmp, [],
             [(texts.WEBVIEW, f"the main frame has no document filter: {store}: Not a directory; "
                              f"{no_tmp}: Not a directory; other web sites are decided as their requests go out")]),
        ]
        for number, (road, tmp, warnings, errors) in enumerate(rows):
            box.log_file.unlink(missing_ok=True)  # one run's log at a time
            with StandIn(options.port) as standin:
                started = utc_now()
                program = box.start_program(lang="en_US.UTF-8", env=dict(FAR_ZONE, TMPDIR=str(tmp)))
                loaded = hand_over(standin, road)
                # The page's script sends the window to the site, and to the origin that redirects there.
                direct, redirected = (f"{site.origin}/scripted/{number}/{way}" for way in ("direct", "redirected"))
                for url, opened in ((direct, direct),
                                    (f"{standin.origin}/__agent/redirect?to={urllib.parse.quote(redirected)}", redirected)):
                    _scripted(box, standin, road, url, opened)
                    _same_page(standin, road, loaded)
                quit_from_tray(box, program, road)
            if not errors:
                expect_equal(site.connections(), [], road, "connections the other site accepted")
                expect_equal(list(tmp.iterdir()), [], road, "what the run left in its temporary folder")
            check_log(box, program, started, expected_warnings=warnings, expected_errors=errors,
                      required_info=[(texts.LIB, "nav \u2192 системный обработчик: http://127.0.0.2")] * 2 + [
                                     (texts.TRAY, "выход по команде из tray")])


def _scripted(box, standin, road, url, opened=None):
    """A script of the page sets location.href to `url`; the system handler gets it (or the
    address it redirects to, `opened`) at once."""
    asked = time.monotonic()
    standin.run_step(road, f"scripted: {road}", kind="navigate", url=url)
    _opened_at_once(box, road, opened or url, asked)


def _click(box, window, standin, road, step):
    """Puts a large link or button on the page and clicks it with the X pointer once the page
    has heard the click; gives the time of the click."""
    answer = standin.run_step(road, road, kind="target", **step)
    where = json.loads(answer["value"])
    x, y = round(where["x"] * where["ratio"]), round(where["y"] * where["ratio"])
    clicked = time.monotonic()
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"],
                   env={"DISPLAY": box.display}, check=True, timeout=10)
    wait_until(lambda: any(r["label"] == road for r in standin.reports("clicked")), 10, road,
               "the page to hear the click")
    return clicked


def _opened_at_once(box, road, url, since):
    wait_until(lambda: url in box.opened(), OPENER_DEADLINE, road, f"the system handler asked to open {url}",
               interval=0.02)
    print(f"[{road}] → system handler: {time.monotonic() - since:.2f} s")


def _same_page(standin, road, loaded):
    """The window stays on its page: the same load answers the next step."""
    again = standin.run_step(road, f"after: {road}", kind="globals")
    check(again["load"] == loaded["load"], road, "another page load answered after the decision")
