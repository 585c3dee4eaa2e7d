"""Point 5: a first launch with a link shows the start page, then opens that route, and the
window stays there."""

from harness import texts
from harness.desktop import FAR_ZONE, desktop, quit_from_tray, utc_now
from harness.logcheck import check_log
from harness.roads import check, expect_equal, wait_until
from harness.standin import StandIn


def run(options):
    road = "deep link: first launch"
    with desktop(options, "first_launch_link") as box, StandIn(options.port) as standin:
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        program = box.start_program("halvoran://stations/abc-1", lang="en_US.UTF-8", env=FAR_ZONE)
        wait_until(lambda: standin.loads("/stations/abc-1"), 45, road, "the station page loaded in the window")
        # Whatever the start page did meanwhile, the window must be on the station now.
        answer = standin.run_step(road, "where after first launch", kind="globals")
        expect_equal(answer["page"], "/stations/abc-1", road, "the page the window shows")
        # The start page comes first: its probe reaches the remote origin before the route does.
        seen = [path for method, path in standin.requests() if method == "GET" and not path.startswith("/__agent")]
        check("/manifest.webmanifest" in seen and seen.index("/manifest.webmanifest") < seen.index("/stations/abc-1"),
              road, f"the route opened without the start page first; requests in order: {seen}")
        expect_equal(standin.loads()[-1]["page"], "/stations/abc-1", road, "the last page loaded in the window")
        quit_from_tray(box, program)
        check_log(box, program, started,
                  required_info=[(texts.LIB, "deep link \u2192 /stations/abc-1"),
                                 (texts.TRAY, "выход по команде из tray")])
