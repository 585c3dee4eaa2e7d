"""Links while the remote application cannot be reached: never the web engine's error page.

1. Offline from the start, a later launch's `halvoran://alerts` waits on the start page: after the
   start page's next automatic probe (its retry interval) the offline screen still shows (a
   screenshot); once the stand-in answers, the window lands on /alerts.
2. With the remote application shown, the stand-in goes away and a later launch opens
   `halvoran://stations/9`: its load cannot reach the server, so the window goes back to the
   offline screen, and once the stand-in answers again it resumes at /stations/9.
"""

from harness import texts
from harness.desktop import FAR_ZONE, desktop, quit_from_tray, require_free_port, utc_now
from harness.logcheck import check_log
from harness.origin_down import ClosedDoor, StandInThatGoesDown
from harness.roads import expect_equal, wait_until
from harness.standin import StandIn
from scenarios.offline_page import wait_for_offline_screen

LANG = "en_US.UTF-8"


def run(options):
    require_free_port(options.port)
    with desktop(options, "offline_link") as box:
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        program = box.start_program(lang=LANG, env=FAR_ZONE)
        _link_while_offline(options, box)
        _page_that_cannot_be_reached(options, box, program)
        check_log(box, program, started,
                  required_info=[(texts.LIB, "deep link \u2192 /alerts"), (texts.LIB, "deep link \u2192 /stations/9"),
                                 (texts.TRAY, "выход по команде из tray")])


def _link_while_offline(options, box):
    road = "link while offline"
    wait_for_offline_screen(options, box, road, "offline-link-before.png")
    expect_equal(box.later_launch("halvoran://alerts", lang=LANG, env=FAR_ZONE), 0, road,
                 "exit code of `halvoran_desktop halvoran://alerts`")
    with ClosedDoor(options.port) as door:
        wait_until(door.knocks, 30, road, "the start page's next automatic probe")
        wait_for_offline_screen(options, box, road, "offline-link-waiting.png")
    with StandInThatGoesDown(options.port) as standin:
        wait_until(lambda: standin.loads("/alerts"), 45, road, "the link's page once the remote origin answers")
        answer = standin.run_step(road, "where after coming online", kind="globals")
        expect_equal(answer["page"], "/alerts", road, "the page the window shows")


def _page_that_cannot_be_reached(options, box, program):
    road = "page that cannot be reached"
    expect_equal(box.later_launch("halvoran://stations/9", lang=LANG, env=FAR_ZONE), 0, road,
                 "exit code of `halvoran_desktop halvoran://stations/9`")
    wait_for_offline_screen(options, box, road, "offline-link-unreachable.png")
    with StandIn(options.port) as standin:
        wait_until(lambda: standin.loads("/stations/9"), 45, road, "the unreachable page once the origin answers")
        answer = standin.run_step(road, "where after resuming", kind="globals")
        expect_equal(answer["page"], "/stations/9", road, "the page the window shows")
        quit_from_tray(box, program)
