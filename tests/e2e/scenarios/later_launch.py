"""Points 3 (manual-check result) and 4: the road of one deep link through a later launch.

A second `halvoran_desktop LINK` hands its command line to the running instance and ends with 0;
the running one routes the link: a station opens in the window (the link as the only argument is
handled twice: through the deep-link event and directly), `update` starts manual checks that
answer with the up-to-date notification, and a link with ".." is refused by the direct road
while the event road has already resolved its dot segment.
"""

from harness import texts
from harness.desktop import FAR_ZONE, desktop, hand_over, notifications_of, quit_from_tray, utc_now
from harness.logcheck import check_log
from harness.roads import check, expect_equal, wait_until
from harness.standin import StandIn
from harness.update_server import TestAuthority, UpdateServer


def run(options):
    with desktop(options, "later_launch") as box, StandIn(options.port) as standin, \
            UpdateServer(TestAuthority(box.root / "tls")) as updates:
        updates.offer("0.1.0")
        env = dict(FAR_ZONE, HALVORAN_UPDATER_URL=updates.endpoint(), SSL_CERT_FILE=str(box.root / "tls" / "ca.pem"))
        started = utc_now()
        program = box.start_program(lang="en_US.UTF-8", env=env)
        hand_over(standin)
        wait_until(lambda: box.log_has("оболочка актуальна"), 30, "start-up update check (up to date)",
                   "the log line \"оболочка актуальна\"")

        _station_link(box, standin, env)
        _dot_segments(box, standin, env)
        _update_link(box, updates, env)

        check(program.running(), "later launch", "the running instance ended")
        quit_from_tray(box, program)
        check_log(box, program, started,
                  expected_warnings=[(texts.LIB, "deep link отвергнут валидацией")],
                  required_info=[(texts.LIB, "deep link \u2192 /stations/abc-1")] * 2
                  + [(texts.LIB, "deep link \u2192 /stations/abc-2")]
                  + [(texts.LIB, "deep link update: проверка обновлений")] * 2
                  + [(texts.UPDATER, "оболочка актуальна"), (texts.TRAY, "выход по команде из tray")])


def _later(box, env, link, road):
    code = box.later_launch(link, env=env)
    expect_equal(code, 0, road, f"exit code of `halvoran_desktop {link}`")


def _station_link(box, standin, env):
    road = "deep link: station via later launch"
    _later(box, env, "halvoran://stations/abc-1", road)
    wait_until(lambda: box.log_has("deep link \u2192 /stations/abc-1", count=2), 15, road,
               "two log lines \"deep link \u2192 /stations/abc-1\" (event road and direct road)")
    wait_until(lambda: standin.loads("/stations/abc-1"), 30, road, "the station page loaded in the window")
    seen = len(standin.requests("/stations/abc-1"))
    check(seen, road, "the stand-in never saw GET /stations/abc-1")
    # The second navigation to the same route may replace the first before it reaches the network.
    print(f"{road}: the stand-in saw GET /stations/abc-1 {seen} time(s)")
    answer = standin.run_step(road, "where after station link", kind="globals")
    expect_equal(answer["page"], "/stations/abc-1", road, "the page the window shows")


def _dot_segments(box, standin, env):
    road = "deep link: dot segments via later launch"
    _later(box, env, "halvoran://stations/abc-1/../abc-2", road)
    wait_until(lambda: box.log_has("deep link отвергнут валидацией"), 15, road,
               "the warning \"deep link отвергнут валидацией\" for the link as typed")
    wait_until(lambda: box.log_has("deep link \u2192 /stations/abc-2"), 15, road,
               "the event road's route for the resolved link")
    wait_until(lambda: standin.loads("/stations/abc-2"), 30, road, "the resolved station page in the window")


def _update_link(box, updates, env):
    road = "deep link: update via later launch"
    before = len(updates.requests(updates.MANIFEST_PATH))
    _later(box, env, "halvoran://update", road)
    wait_until(lambda: len(notifications_of(box, texts.UP_TO_DATE)) >= 2, 30, road,
               "two up-to-date notifications (the link is handled twice)")
    expect_equal(len(updates.requests(updates.MANIFEST_PATH)) - before, 2, road, "manifest requests of the checks")
    expect_equal(len(box.notifications()), 2, road, "notifications of the run")
