"""A server that breaks off its connections: never the web engine's error page.

The stand-in answers the start page's probe but breaks off every page the window asks for, in
each of three ways (the connection closed before answering, after the headers, in the body).

1. At the hand-over: a first launch with `halvoran://alerts`; for each way in turn, the window's
   hand-over breaks off, the window goes back to the start page (which probes again) and shows
   the offline screen (a screenshot), and a later launch's link waits (exit code 0). Once the
   stand-in answers again, the newest link's page loads.
2. In use: with the application shown, for each way, the page's own navigation to a station
   breaks off: the window goes back to the offline screen, and once the stand-in answers again
   it resumes at that station.
"""

from harness import texts
from harness.desktop import FAR_ZONE, desktop, quit_from_tray, require_free_port, utc_now
from harness.logcheck import check_log
from harness.origin_down import BREAKS, StandInThatBreaks
from harness.roads import expect_equal, wait_until
from scenarios.offline_page import wait_for_offline_screen

LANG = "en_US.UTF-8"
# The start page probes again 10 s after a page broke off; a hand-over follows at once.
CYCLE = 45


def run(options):
    require_free_port(options.port)
    with desktop(options, "broken_connection") as box, StandInThatBreaks(options.port) as standin:
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        program, newest_link = _at_the_hand_over(options, box, standin)
        _in_use(options, box, standin)
        quit_from_tray(box, program)
        check_log(box, program, started,
                  required_info=[(texts.LIB, f"deep link \u2192 {newest_link}"),
                                 (texts.TRAY, "выход по команде из tray")])


def back_on_offline_screen(options, box, standin, road, page, since, shot_name):
    """Waits until `page` failed (it was asked for after the first `since` requests) and the start
    page probed after it, then for the offline screen."""
    wait_until(lambda: standin.back_at_start_page_after(page, since), CYCLE, road,
               f"the start page probing again after {page} failed")
    wait_for_offline_screen(options, box, road, shot_name, CYCLE)


def _at_the_hand_over(options, box, standin):
    program = None
    for number, way in enumerate(BREAKS, 1):
        road = f"hand-over broken off {way}"
        standin.break_pages(way)
        since = len(standin.requests())
        if program is None:
            program = box.start_program("halvoran://alerts", lang=LANG, env=FAR_ZONE)
        back_on_offline_screen(options, box, standin, road, "/", since, f"broken-hand-over-{number}.png")
        link = f"/stations/held-{number}"
        expect_equal(box.later_launch(f"halvoran:/{link}", lang=LANG, env=FAR_ZONE), 0, road,
                     f"exit code of `halvoran_desktop halvoran:/{link}`")
    road = "hand-over once the server answers"
    standin.break_pages(None)
    wait_until(lambda: standin.loads(link), CYCLE, road, "the newest link's page once the server answers")
    answer = standin.run_step(road, "where after the hand-over", kind="globals")
    expect_equal(answer["page"], link, road, "the page the window shows")
    return program, link


def _in_use(options, box, standin):
    for number, way in enumerate(BREAKS, 1):
        road = f"page broken off {way}"
        station = f"/stations/broken-{number}"
        standin.break_pages(way)
        since = len(standin.requests())
        standin.queue_step(road, f"to {station}", kind="navigate", url=station)
        back_on_offline_screen(options, box, standin, road, station, since, f"broken-page-{number}.png")
        standin.break_pages(None)
        wait_until(lambda: standin.loads(station), CYCLE, road, "the page once the server answers")
        answer = standin.run_step(road, f"where after {station}", kind="globals")
        expect_equal(answer["page"], station, road, "the page the window shows")
