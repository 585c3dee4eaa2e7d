"""The page process ends under the window (a SIGKILL to the program's WebKitWebProcess, as the
kernel's out-of-memory killer sends it): the page comes back by itself, each time. A table:

- under the start page, offline: the start page runs again (it probes the remote origin again),
  and hands over once the application answers;
- under the application: the application loads again;
- under the application again, within a minute: it loads again, after a wait.

Each end is logged as a warning with its reason, and whether the page loads at once or waits.
"""

import os
import signal

from harness import texts
from harness.desktop import FAR_ZONE, desktop, quit_from_tray, require_free_port, utc_now
from harness.logcheck import check_log
from harness.origin_down import ClosedDoor
from harness.roads import check, wait_until
from harness.standin import StandIn
from scenarios.offline_page import wait_for_offline_screen

LANG = "en_US.UTF-8"
ENDED = "the page process ended (crashed or was killed); the page loads again "

# (road, the page shown, what the log says of the reload)
ENDS = (
    ("start page", None, "now"),
    ("application", "/", "in 10 s"),
    ("application again", "/", "in 10 s"),
)


def run(options):
    require_free_port(options.port)
    with desktop(options, "page_process") as box:
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        program = box.start_program(lang=LANG, env=FAR_ZONE)
        road, _, _ = ENDS[0]
        with ClosedDoor(options.port) as door:
            wait_until(door.knocks, 45, road, "the start page's probe")
            wait_for_offline_screen(options, box, road, "page-process-start-page.png")
            _kill_page_process(road, program)
            knocks = door.knocks()
            wait_until(lambda: door.knocks() > knocks, 45, road, "the start page probing again")
        with StandIn(options.port) as standin:
            wait_until(lambda: standin.loads("/"), 45, road, "the hand-over once the application answers")
            for road, page, _ in ENDS[1:]:
                loads = len(standin.loads(page))
                _kill_page_process(road, program)
                wait_until(lambda: len(standin.loads(page)) > loads, 45, road, f"{page} loaded again")
            answer = standin.run_step(road, "where after the ends", kind="globals")
            check(answer["page"] == "/", road, f"the window shows {answer['page']}, not /")
            quit_from_tray(box, program)
        check_log(box, program, started, expected_warnings=[(texts.WEBVIEW, ENDED + when) for _, _, when in ENDS],
                  required_info=[(texts.TRAY, "выход по команде из tray")])


def _kill_page_process(road, program):
    pids = program.helper_processes("WebKitWebProcess")
    check(pids, road, "the program has no WebKitWebProcess")
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
