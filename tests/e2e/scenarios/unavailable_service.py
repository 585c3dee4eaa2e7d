"""A service that cannot serve for now: answers 502, 503 and 504 never stay in the window.

1. A service restart behind a proxy, at a first launch with `halvoran://alerts`: nothing listens
   (the offline screen), then the proxy answers 502 to everything, the probe too: the hand-over's
   502 takes the window back to the offline screen, which tries again by itself; once the service
   is up, the link's page is back within 20 s.
2. In use, a table: the page's own navigation meets 503 (/reports) or 504: the offline screen, and
   the page asked for once the service answers. A 500 is the application's own page: it shows.
"""

from harness import texts
from harness.desktop import FAR_ZONE, desktop, quit_from_tray, require_free_port, utc_now
from harness.logcheck import check_log
from harness.origin_down import StandInThatBreaks
from harness.roads import check, expect_equal, wait_until
from scenarios.broken_connection import back_on_offline_screen
from scenarios.offline_page import wait_for_offline_screen

LANG = "en_US.UTF-8"
# The start page tries again 10 s after a failed hand-over; the page loads at once then.
BACK_AFTER_SERVICE_UP = 20

# (route, status, whether the window goes to the offline screen and resumes at the route)
IN_USE = (
    ("/reports", 503, True),
    ("/stations/5", 504, True),
    ("/reports/broken", 500, False),
)


def run(options):
    require_free_port(options.port)
    with desktop(options, "unavailable_service") as box:
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        program = box.start_program("halvoran://alerts", lang=LANG, env=FAR_ZONE)
        wait_for_offline_screen(options, box, "service restart: nothing listening", "unavailable-nothing-listening.png")
        standin = StandInThatBreaks(options.port)
        standin.break_pages(502)  # from its first answer on
        with standin:
            _service_restart(options, box, standin)
            _in_use(options, box, standin)
            quit_from_tray(box, program)
        check_log(box, program, started,
                  required_info=[(texts.LIB, "deep link \u2192 /alerts"), (texts.TRAY, "выход по команде из tray")])


def _service_restart(options, box, standin):
    road = "service restart: the proxy's 502"
    back_on_offline_screen(options, box, standin, road, "/", 0, "unavailable-502.png")
    since = len(standin.requests())
    back_on_offline_screen(options, box, standin, road, "/", since, "unavailable-502-again.png")
    road = "service restart: the service up"
    standin.break_pages(None)
    wait_until(lambda: standin.loads("/alerts"), BACK_AFTER_SERVICE_UP, road,
               "the held link's page within 20 s of the service")
    answer = standin.run_step(road, "where after the restart", kind="globals")
    expect_equal(answer["page"], "/alerts", road, "the page the window shows")


def _in_use(options, box, standin):
    for route, status, unavailable in IN_USE:
        road = f"{status} opening {route} in use"
        standin.break_pages(status)
        since = len(standin.requests())
        standin.queue_step(road, f"to {route}", kind="navigate", url=route)
        if unavailable:
            back_on_offline_screen(options, box, standin, road, route, since, f"unavailable-{status}.png")
            standin.break_pages(None)
        wait_until(lambda: standin.loads(route), 45, road, f"the page {route} in the window")
        answer = standin.run_step(road, f"where after {route}", kind="globals")
        expect_equal(answer["page"], route, road, "the page the window shows")
        standin.break_pages(None)
        check(unavailable or ("GET", "/manifest.webmanifest") not in standin.requests()[since:], road,
              f"the start page came back after the application's own {status} page: {standin.requests()[since:]}")
