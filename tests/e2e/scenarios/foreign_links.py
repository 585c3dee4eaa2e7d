"""Another web site is decided before the window sends it anything. The stand-in's page holds a
request open at its origin; the other site (127.0.0.2) accepts connections and never answers.
Real clicks on links and form buttons to it, of every kind in the tables below, hand it to the
system handler at once, while the held request stays open and the same page load answers the next
step; a click that the page cancels is left to the page. The page's requests for a new window
(a link, area, SVG link or form aimed at "_blank", a `<base target>`, `formtarget`, window.open, a
middle click, a Ctrl or Shift click on a link, Ctrl+Enter) are decided the same way, and those to
the stand-in's own origin open in the window.
Clicks that the page stops at once on window are left to the engine and its filter, and a
script's `location.href` to the site goes to the system handler too. The site accepts no
connection (no form body reaches it).

`unstored_filter`: where the cache folder cannot take the window's document filter it is
compiled for the run alone (one warning, nothing left behind), and a script's `location.href` to
the silent site still reaches the system handler without a request; where no filter can be made
at all (an error), the address reaches the system handler all the same, once, also when the site
answers."""

import json
import subprocess
import time
import urllib.parse

from harness import texts
from harness.desktop import FAR_ZONE, desktop, hand_over, main_window, quit_from_tray, utc_now
from harness.foreign_site import ForeignSite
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

# Requests for a new window, by real clicks and keys: (road, what the page puts up, its path, the
# press (see _click), the address asked for). To the other site they reach the system handler (a
# POST form's without its body) while the held request stays open; to the stand-in they open in
# the window.
NEW_WINDOWS = [
    ("a link aimed at _blank", dict(target="_blank"), "/blank?x=1", 1, "/blank?x=1"),
    ("an area aimed at _blank", dict(shape="area", target="_blank"), "/area", 1, "/area"),
    ("a link under <base target=_blank>", dict(base="_blank"), "/base", 1, "/base"),
    ("a link aimed at _blank in a shadow root", dict(shape="shadow", target="_blank"), "/shadow-blank", 1,
     "/shadow-blank"),
    ("an SVG link aimed at _blank", dict(shape="svg", target="_blank"), "/svg-blank", 1, "/svg-blank"),
    ("a GET form aimed at _blank", dict(shape="form", method="get", target="_blank", fields={"q": "a b"}),
     "/form-blank", 1, "/form-blank?q=a+b"),
    ("a POST form aimed at _blank", dict(shape="form", method="post", target="_blank",
                                         fields={"secret": "form body"}), "/post-blank", 1, "/post-blank"),
    ("a button with formtarget=_blank", dict(shape="form", method="get", formtarget="_blank", fields={"n": "1"}),
     "/formtarget", 1, "/formtarget?n=1"),
    ("window.open from a click", dict(shape="open"), "/opened", 1, "/opened"),
    ("a middle click on a link", dict(), "/middle", 2, "/middle"),
    ("a Ctrl click on a link", dict(), "/ctrl?x=1", "ctrl+1", "/ctrl?x=1"),
    ("a Shift click on a link", dict(), "/shift", "shift+1", "/shift"),
    ("Ctrl+Enter on a focused link", dict(focus=True), "/ctrl-enter", "ctrl+Return", "/ctrl-enter"),
    ("a link aimed at _blank stopped at once on window", dict(target="_blank", stop="window"), "/blank-stopped", 1,
     "/blank-stopped"),
]

# Clicks that the page stops at once on window, left to the engine: its filter refuses them before
# any connection, and the system handler gets the address.
LEFT_TO_THE_FILTER = [
    ("a link stopped at once on window", dict(stop="window"), "/filtered", 1),
    ("a middle click stopped at once on window", dict(stop="window"), "/filtered-middle", 2),
    ("a Ctrl click stopped at once on window", dict(stop="window"), "/filtered-ctrl", "ctrl+1"),
]

# New-window requests to the stand-in's own origin: (road, what the page puts up, path, press).
KEPT_NEW_WINDOWS = [
    ("an area aimed at _blank to the origin", dict(shape="area", target="_blank"), "/kept/area", 1),
    ("an SVG link aimed at _blank to the origin", dict(shape="svg", target="_blank"), "/kept/svg", 1),
    ("a POST form aimed at _blank to the origin", dict(shape="form", method="post", target="_blank",
                                                       fields={"secret": "kept body"}), "/kept/post", 1),
    ("a middle click on a link to the origin", dict(), "/kept/middle", 2),
    ("a Ctrl click on a link to the origin", dict(), "/kept/ctrl", "ctrl+1"),
    ("a Shift click on a link to the origin", dict(), "/kept/shift", "shift+1"),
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
        for road, shape, path, press, opened in NEW_WINDOWS:
            clicked = _click(box, window, standin, road, dict(shape, url=site.origin + path), press)
            handed.append(site.origin + opened)
            _opened_at_once(box, road, handed[-1], clicked)
            expect_equal(standin.holds(), [True], road, "the held request is still open at the origin")
            _same_page(standin, road, loaded)
        expect_equal(box.opened(), handed, "system handler", "the clicked addresses handed to it")
        standin.release_holds()
        expect_equal(standin.run_step(road, "held result", kind="hold_result")["value"],
                     json.dumps("answered 200 released"), road, "what the page's held request got")

        for road, shape, path, press in LEFT_TO_THE_FILTER:
            clicked = _click(box, window, standin, road, dict(shape, url=site.origin + path), press)
            handed.append(site.origin + path)
            _opened_at_once(box, road, handed[-1], clicked)
            _same_page(standin, road, loaded)

        road = "a script's location.href to another site"
        scripted = site.origin + "/scripted"
        _scripted(box, standin, road, scripted)
        _same_page(standin, road, loaded)
        handed.append(scripted)

        for road, shape, path, press in KEPT_NEW_WINDOWS:
            _click(box, window, standin, road, dict(shape, url=standin.origin + path), press, heard=False)
            wait_until(lambda: standin.loads(path), 10, road, f"{path} of the origin loaded in the window")
        expect_equal(standin.requests("/kept/post"), [("POST", "/kept/post")], road, "the kept form's request")
        expect_equal(standin.bodies("/kept/post"), [b"secret=kept+body"], road, "the kept form's body")

        expect_equal(site.connections(), [], "the other site", "connections it accepted")
        expect_equal(box.opened(), handed, "system handler", "every address handed to it, each once")
        quit_from_tray(box, program)
        check_log(box, program, started,
                  required_info=[(texts.LIB, "nav \u2192 системный обработчик: http://127.0.0.2")] * len(handed)
                  + [(texts.TRAY, "выход по команде из tray")])


def unstored_filter(options):
    with desktop(options, "unstored_filter") as box, SilentSite() as silent, ForeignSite() as answering:
        box.write_settings(auto_check_updates=False)
        store = box.cache / IDENTIFIER / "content-filters"
        store.parent.mkdir(parents=True)
        store.write_text("not a folder")
        no_tmp = box.root / "no-tmp"
        no_tmp.write_text("not a folder")
        # (road, TMPDIR, the warnings and the errors of the run, the other site: without a filter
        # it gets the request, and its answer must not reach the system handler a second time)
        rows = [
            ("a file where the cache folder keeps the filter", box.tmp,
             [(texts.WEBVIEW, f"the main frame's document filter cannot be kept in {store}: Not a directory; "
                              "compiled for this run only")], [], silent),
            ("no folder for the filter at all", no_tmp, [],
             [(texts.WEBVIEW, f"the main frame has no document filter: {store}: Not a directory; "
                              f"{no_tmp}: Not a directory; other web sites are decided as their requests go out")],
             answering),
        ]
        for number, (road, tmp, warnings, errors, site) in enumerate(rows):
            box.log_file.unlink(missing_ok=True)  # one run's log at a time
            handed_before = len(box.opened())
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
            expect_equal(box.opened()[handed_before:], [direct, redirected], road,
                         "the addresses handed to the system handler, each once")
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


def _click(box, window, standin, road, step, press=1, heard=True):
    """Puts a large link or button on the page and clicks it with the X pointer, then waits until
    the page has heard the click (unless the click takes the window to another page, which may cut
    the report); gives the time of the click. `press` is the mouse button, after the modifier keys
    held for the click ("ctrl+1"), or keys for xdotool to press ("ctrl+Return")."""
    answer = standin.run_step(road, road, kind="target", **step)
    where = json.loads(answer["value"])
    x, y = round(where["x"] * where["ratio"]), round(where["y"] * where["ratio"])
    *held, button = str(press).split("+")
    if not button.isdigit():
        action = ["key", press]
    elif held:
        action = ["keydown", "+".join(held), "click", button, "keyup", "+".join(held)]
    else:
        action = ["click", button]
    clicked = time.monotonic()
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), *action],
                   env={"DISPLAY": box.display}, check=True, timeout=10)
    if heard:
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
