"""Point 5: a first launch with a link shows the start page, then opens that route, and the
window stays there.

Then the same user outside the desktop session (no XDG_RUNTIME_DIR, as after `su -` or over ssh):
the program starts beside the cache folder that the session's run left (mode 0755), and a later
launch hands over to it and ends with 0; where the login manager's runtime folder of the user
exists, a launch without the variable hands over to the session's instance."""

import os
import shutil

from harness import texts
from harness.desktop import FAR_ZONE, desktop, main_window, quit_from_tray, utc_now
from harness.logcheck import check_log
from harness.roads import check, expect_equal, wait_until
from harness.sandbox import IDENTIFIER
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
        _outside_the_session(box, standin, options.binary.parent / "run-user" / str(os.getuid()))


def _launches_hand_over(box, standin, road, first_env, later_env, station):
    icons_before = len(box.tray_items())
    program = box.start_program(lang="en_US.UTF-8", env=first_env)
    main_window(box, road)
    expect_equal(box.later_launch(f"halvoran://stations/{station}", env=later_env), 0, road,
                 "exit code of the later launch without XDG_RUNTIME_DIR")
    wait_until(lambda: standin.loads(f"/stations/{station}"), 30, road, "the link's station page in the window")
    # The quit goes to this run's tray icon, not to one of the runs before.
    wait_until(lambda: len(box.tray_items()) > icons_before, 30, road, "this run's tray icon")
    quit_from_tray(box, program, road)


def _outside_the_session(box, standin, login_runtime_folder):
    outside = dict(FAR_ZONE, XDG_RUNTIME_DIR=None)
    road = "start without XDG_RUNTIME_DIR"
    engine_cache = box.cache / IDENTIFIER
    check(engine_cache.is_dir(), road, f"the session's run left {engine_cache}")
    engine_cache.chmod(0o755)
    _launches_hand_over(box, standin, road, outside, outside, "abc-2")
    guard = engine_cache / "instance"
    expect_equal(oct(guard.stat().st_mode & 0o777), oct(0o700), road, f"mode of {guard}")

    road = "the login manager's runtime folder without XDG_RUNTIME_DIR"
    shutil.rmtree(login_runtime_folder, ignore_errors=True)
    login_runtime_folder.mkdir(parents=True)
    login_runtime_folder.chmod(0o700)
    try:
        in_session = dict(FAR_ZONE, XDG_RUNTIME_DIR=str(login_runtime_folder))
        _launches_hand_over(box, standin, road, in_session, outside, "abc-3")
    finally:
        shutil.rmtree(login_runtime_folder, ignore_errors=True)
