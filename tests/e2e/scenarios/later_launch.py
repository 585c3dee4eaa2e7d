"""Points 3 (manual-check result) and 4: the road of one deep link through a later launch.

A second `halvoran_desktop LINK` hands its command line to the running instance and ends with 0;
the running one routes the link once (as the only argument it comes through the deep-link event,
and the direct road leaves it there): a station opens in the window, `update` starts one manual
check that answers with one up-to-date notification, a link with ".." as the only argument opens
the station its resolved form names, and with a further argument it is refused on the direct
road. A launch from a terminal without a display hands its link over all the same, and the
launcher's startup id reaches the window it brings forward (_NET_STARTUP_ID).

Every launch ends the startup sequence its launcher began (DESKTOP_STARTUP_ID), seen by a listener
of the "remove" messages on the root window: the first launch once its window is up, a later
launch through the running instance (the message comes from its X connection), and a launch that
no running instance takes (it stops, so the launch ends with 75) by itself.
"""

import os
import signal

from harness import texts
from harness.desktop import FAR_ZONE, desktop, hand_over, main_window, notifications_of, quit_from_tray, utc_now
from harness.logcheck import check_log
from harness.roads import RoadFailure, check, expect_equal, fail, wait_until
from harness.standin import StandIn
from harness.startup_info import StartupListener, client_of
from harness.update_server import TestAuthority, UpdateServer
from harness.x11 import window_property

FIRST_STARTUP_ID = "halvoran-e2e-first_TIME100"
UNTAKEN_STARTUP_ID = "halvoran-e2e-untaken_TIME200"


def run(options):
    with desktop(options, "later_launch") as box, StandIn(options.port) as standin, \
            UpdateServer(TestAuthority(box.root / "tls")) as updates, \
            StartupListener(box.display, box.root / "startup-info.txt") as startup:
        updates.offer("0.1.0")
        env = dict(FAR_ZONE, HALVORAN_UPDATER_URL=updates.endpoint(), SSL_CERT_FILE=str(box.root / "tls" / "ca.pem"))
        started = utc_now()
        program = box.start_program(lang="en_US.UTF-8", env=dict(env, DESKTOP_STARTUP_ID=FIRST_STARTUP_ID))
        instance = client_of(main_window(box, "first launch"))
        _ended_by(startup, FIRST_STARTUP_ID, lambda client: client == instance, "first launch",
                  "the running instance")
        hand_over(standin)
        wait_until(lambda: box.log_has("оболочка актуальна"), 30, "start-up update check (up to date)",
                   "the log line \"оболочка актуальна\"")

        _station_link(box, standin, env)
        _dot_segments(box, standin, env)
        _update_link(box, updates, env)
        _from_other_programs(box, standin, env, startup)
        _untaken(box, program, env, startup)

        check(program.running(), "later launch", "the running instance ended")
        quit_from_tray(box, program)
        check_log(box, program, started,
                  expected_warnings=[(texts.LIB, "deep link отвергнут валидацией")],
                  required_info=[(texts.LIB, "deep link \u2192 /stations/abc-1"),
                                 (texts.LIB, "deep link \u2192 /stations/abc-2"),
                                 (texts.LIB, "deep link update: проверка обновлений"),
                                 (texts.UPDATER, "оболочка актуальна"), (texts.TRAY, "выход по команде из tray")])
        # The one check of the link: after the quit, nothing of it can still be on its way.
        expect_equal(len(updates.requests(updates.MANIFEST_PATH)), 2, "deep link: update via later launch",
                     "manifest requests of the run (the start-up check and the link's)")
        expect_equal(len(notifications_of(box, texts.UP_TO_DATE)), 1, "deep link: update via later launch",
                     "up-to-date notifications of the run")


def _later(box, env, link, road, *more):
    code = box.later_launch(link, *more, env=env)
    expect_equal(code, 0, road, f"exit code of `halvoran_desktop {' '.join((link, *more))}`")


def _station_link(box, standin, env):
    road = "deep link: station via later launch"
    _later(box, env, "halvoran://stations/abc-1", road)
    # The running instance has handled the launch before the launch ends.
    check(box.log_has("deep link \u2192 /stations/abc-1") and not box.log_has("deep link \u2192 /stations/abc-1", 2),
          road, "the log line \"deep link \u2192 /stations/abc-1\" once")
    wait_until(lambda: standin.loads("/stations/abc-1"), 30, road, "the station page loaded in the window")
    answer = standin.run_step(road, "where after station link", kind="globals")
    expect_equal(answer["page"], "/stations/abc-1", road, "the page the window shows")
    expect_equal(len(standin.requests("/stations/abc-1")), 1, road, "requests of /stations/abc-1")


def _dot_segments(box, standin, env):
    road = "deep link: dot segments via later launch"
    _later(box, env, "halvoran://stations/abc-1/../abc-2", road)
    check(box.log_has("deep link \u2192 /stations/abc-2") and not box.log_has("deep link отвергнут валидацией"),
          road, "the resolved link routed once, and no refusal of the link as typed")
    wait_until(lambda: standin.loads("/stations/abc-2"), 30, road, "the resolved station page in the window")
    _later(box, env, "halvoran://stations/abc-1/../abc-2", road, "--new-window")
    check(box.log_has("deep link отвергнут валидацией"), road,
          "the warning \"deep link отвергнут валидацией\" for the link as typed among further arguments")


def _update_link(box, updates, env):
    road = "deep link: update via later launch"
    before = len(updates.requests(updates.MANIFEST_PATH))
    _later(box, env, "halvoran://update", road)
    check(box.log_has("deep link update: проверка обновлений") and
          not box.log_has("deep link update: проверка обновлений", 2), road,
          "the log line \"deep link update: проверка обновлений\" once")
    wait_until(lambda: notifications_of(box, texts.UP_TO_DATE), 30, road, "the up-to-date notification")
    expect_equal(len(updates.requests(updates.MANIFEST_PATH)) - before, 1, road, "manifest requests of the check")


def _ended_by(startup, startup_id, by, road, who):
    """Waits for the "remove" message of `startup_id` from a client that `by` accepts."""
    try:
        wait_until(lambda: any(by(client_of(window)) for window in startup.removals(startup_id)), 30, road,
                   f"\"remove\" for {startup_id} from {who}")
    except RoadFailure:
        fail(road, f"no \"remove\" for {startup_id} from {who}; the messages: {startup.messages()}")


def _from_other_programs(box, standin, env, startup):
    road = "later launch without a display"
    _later(box, dict(env, DISPLAY=None, WAYLAND_DISPLAY=None), "halvoran://stations/abc-3", road)
    wait_until(lambda: standin.loads("/stations/abc-3"), 30, road, "the station page loaded in the window")

    road = "later launch with the launcher's startup id"
    startup_id = "halvoran-e2e-launcher_TIME12345"
    expect_equal(box.later_launch(env=dict(env, DESKTOP_STARTUP_ID=startup_id)), 0, road,
                 "exit code of `halvoran_desktop` without arguments")
    window = main_window(box, road)
    check(window_property(box.display, window, "_NET_STARTUP_ID") == f'"{startup_id}"' or
          window_property(box.display, window, "_NET_WM_USER_TIME") == "12345", road,
          f"the window's _NET_STARTUP_ID {startup_id!r} or _NET_WM_USER_TIME 12345; they are "
          f"{window_property(box.display, window, '_NET_STARTUP_ID')!r}, "
          f"{window_property(box.display, window, '_NET_WM_USER_TIME')!r}")
    instance = client_of(window)
    _ended_by(startup, startup_id, lambda client: client == instance, road, "the running instance")


def _untaken(box, program, env, startup):
    road = "later launch that no running instance takes"
    instance = client_of(main_window(box, road))
    os.kill(program.popen.pid, signal.SIGSTOP)
    try:
        code = box.later_launch(env=dict(env, DESKTOP_STARTUP_ID=UNTAKEN_STARTUP_ID), timeout=60)
    finally:
        os.kill(program.popen.pid, signal.SIGCONT)
    expect_equal(code, 75, road, "exit code of a launch that the stopped instance does not take")
    _ended_by(startup, UNTAKEN_STARTUP_ID, lambda client: client != instance, road, "the launch itself")
