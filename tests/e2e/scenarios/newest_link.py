"""The newest link wins while the start page waits for the remote application.

The first launch carries `halvoran://alerts` while the remote origin hangs (its port takes the
start page's probe and never answers), so the link waits for the hand-over. A later launch with
`halvoran://stations/7` arrives meanwhile and waits in its place. Once the stand-in answers, the
start page hands over and the window ends on /stations/7; /alerts is never requested.
"""

from harness import texts
from harness.origin_down import ClosedDoor
from harness.desktop import FAR_ZONE, desktop, quit_from_tray, require_free_port, utc_now
from harness.logcheck import check_log
from harness.roads import check, expect_equal, wait_until
from harness.standin import StandIn


def run(options):
    road = "newest link at the hand-over"
    require_free_port(options.port)
    with desktop(options, "newest_link") as box:
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        with ClosedDoor(options.port, stall=True) as door:
            program = box.start_program("halvoran://alerts", env=FAR_ZONE)
            # The probe reaching the port means the instance is set up and its start page runs.
            wait_until(door.knocks, 45, road, "the start page's probe at the hanging remote origin")
            expect_equal(box.later_launch("halvoran://stations/7", env=FAR_ZONE), 0, road,
                         "exit code of `halvoran_desktop halvoran://stations/7`")
        with StandIn(options.port) as standin:
            wait_until(lambda: standin.loads("/stations/7"), 45, road, "the newest link's page in the window")
            answer = standin.run_step(road, "where after the hand-over", kind="globals")
            expect_equal(answer["page"], "/stations/7", road, "the page the window shows")
            check(not standin.requests("/alerts"), road,
                  f"the older link's page was requested; requests in order: {standin.requests()}")
            quit_from_tray(box, program)
        check(not box.log_has("deep link \u2192 /alerts"), road, "the older link was acted on")
        check_log(box, program, started,
                  required_info=[(texts.LIB, "deep link \u2192 /stations/7"),
                                 (texts.TRAY, "выход по команде из tray")])
