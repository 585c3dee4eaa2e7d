"""A server that takes the connection and stops sending: the offline screen, not a page that never
comes. The stand-in answers the start page's probe all along; a table of stalls, each held open
until the server answers again:

- at the first launch's hand-over, the window's load of / gets no answer at all;
- in use, the page's own navigation to a station gets its headers and half a page, then nothing.

Each time the window shows the offline screen within 40 s of the request, and once the server
answers, the page that was asked for.
"""

from harness import texts
from harness.desktop import FAR_ZONE, desktop, quit_from_tray, require_free_port, utc_now
from harness.logcheck import check_log
from harness.origin_down import StandInThatBreaks
from harness.roads import expect_equal, wait_until
from scenarios.offline_page import wait_for_offline_screen

LANG = "en_US.UTF-8"
# 30 s without progress, and the way back to the start page.
OFFLINE_WITHIN = 40

# (road, the stall, the page asked for: None for the hand-over, else a station the page opens)
STALLS = (
    ("hand-over", "no answer", None),
    ("in use", "half a body", "/stations/stalled"),
)


def run(options):
    require_free_port(options.port)
    with desktop(options, "stalled_server") as box, StandInThatBreaks(options.port) as standin:
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        program = None
        for number, (where, way, station) in enumerate(STALLS, 1):
            road = f"{where}: {way}"
            standin.break_pages(way)
            since = len(standin.requests())
            if program is None:
                program = box.start_program(lang=LANG, env=FAR_ZONE)
            else:
                standin.queue_step(road, f"to {station}", kind="navigate", url=station)
            page = station or "/"
            wait_until(lambda: page in [target for _, target in standin.requests()[since:]], 45, road,
                       f"the window's request for {page}")
            wait_for_offline_screen(options, box, road, f"stalled-{number}.png", OFFLINE_WITHIN)
            standin.break_pages(None)
            wait_until(lambda: standin.loads(page), 45, road, f"{page} once the server answers")
            answer = standin.run_step(road, f"where after {way}", kind="globals")
            expect_equal(answer["page"], page, road, "the page the window shows")
        quit_from_tray(box, program)
        check_log(box, program, started, required_info=[(texts.TRAY, "выход по команде из tray")])
