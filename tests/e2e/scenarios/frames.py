"""The navigation policy sees the main frame only: the stand-in's page embeds a frame of another
web site (127.0.0.2), a data: frame, a srcdoc frame and a frame of a local page; they load,
nothing goes to the system handler and nothing is logged. A link of the srcdoc frame that targets
the top window, a top-level link to the other site and a top-level link of an unknown scheme are
main-frame navigations: the first two go to the system handler with the info line, the last is
refused with the warning, and the window stays on its page each time. The local frame leaves the
window with the remote application: a later launch's link opens at once."""

from harness import texts
from harness.desktop import FAR_ZONE, desktop, hand_over, quit_from_tray, utc_now
from harness.foreign_site import ForeignSite
from harness.logcheck import check_log
from harness.roads import check, expect_equal, wait_until
from harness.standin import StandIn


def run(options):
    with desktop(options, "frames") as box, StandIn(options.port) as standin, ForeignSite() as foreign:
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        program = box.start_program(lang="en_US.UTF-8", env=FAR_ZONE)
        loaded = hand_over(standin)

        road = "frames inside the remote page"
        top_from_frame = foreign.origin + "/from-frame?x=1"
        answer = standin.run_step(road, "frames", kind="frames", foreign=foreign.origin + "/frame.html",
                                  local="trellis://localhost/logo.png", top=top_from_frame)
        expect_equal((answer["ok"], answer["value"]), (True, '["data","foreign","local","srcdoc"]'), road,
                     "the frames that loaded and reported")
        expect_equal(foreign.paths(), ["/frame.html"], road, "requests the other site received")
        expect_equal(box.opened(), [], road, "what the system handler was asked to open")
        policy_lines = [line for line in box.log_lines() if "] nav " in line]
        expect_equal(policy_lines, [], road, "navigation policy lines in the log")

        for label, step, opened in (
                ("a frame's link to the top window", dict(kind="frame_to_top"), top_from_frame),
                ("a top-level link to the other site", dict(kind="navigate", url=foreign.origin + "/docs?q=1"),
                 foreign.origin + "/docs?q=1"),
                ("a top-level link of an unknown scheme", dict(kind="navigate", url="unknown-scheme:x"), None)):
            road = f"navigation policy: {label}"
            answer = standin.run_step(road, label, **step)
            if opened:
                wait_until(lambda: opened in box.opened(), 10, road, f"the system handler asked to open {opened}")
            else:
                wait_until(lambda: box.log_has("nav заблокирована: схема unknown-scheme"), 10, road,
                           "the warning for the unknown scheme")
            # The window stays on its page: the same load answers the next step.
            again = standin.run_step(road, f"after {label}", kind="globals")
            expect_equal(again["load"], loaded["load"], road, "the page that answers afterwards")

        expect_equal(box.opened(), [top_from_frame, foreign.origin + "/docs?q=1"], "system handler",
                     "every link handed to the system handler")

        road = "a later launch's link after the local frame"
        expect_equal(box.later_launch("halvoran://alerts", env=FAR_ZONE), 0, road, "exit code of the later launch")
        wait_until(lambda: standin.loads("/alerts"), 30, road, "the page /alerts loaded in the window")
        quit_from_tray(box, program)
        check_log(box, program, started,
                  expected_warnings=[(texts.LIB, "nav заблокирована: схема unknown-scheme")],
                  required_info=[(texts.LIB, "nav \u2192 системный обработчик: http://127.0.0.2")] * 2
                  + [(texts.LIB, "deep link \u2192 /alerts"), (texts.TRAY, "выход по команде из tray")])
