"""The login kept across restarts. The application sets a login cookie (`Set-Cookie` with
`Max-Age`, `HttpOnly`), its script sets one with `max-age`, and the server a session cookie (no
`Expires` or `Max-Age`). After a SIGTERM and a new start in the same home, the first request for
the application's page carries the two lasting cookies and not the session one. The cookies are
kept in the application's data folder, in a file of mode 0600 in a folder of mode 0700."""

import signal
import stat
from http.cookies import SimpleCookie

from harness import texts
from harness.desktop import FAR_ZONE, desktop, hand_over, quit_from_tray, utc_now
from harness.logcheck import check_log
from harness.roads import check, expect_equal, wait_until
from harness.sandbox import IDENTIFIER
from harness.standin import AGENT_PAGE, StandIn

# (road, cookie name and value, how the application sets it, kept across a restart)
COOKIES = [
    ("a login cookie", ("auth", "login-token"), ("header", "Max-Age=2592000; HttpOnly; Path=/"), True),
    ("a script cookie with max-age", ("prefs", "dark"), ("script", "max-age=2592000; path=/"), True),
    ("a session cookie", ("visit", "this-run"), ("header", "Path=/"), False),
]


def _names(header):
    cookie = SimpleCookie()
    cookie.load(header or "")
    return {name: morsel.value for name, morsel in cookie.items()}


def run(options):
    with desktop(options, "session") as box:
        box.write_settings(auto_check_updates=False)
        road = "first run"
        started = utc_now()
        with StandIn(options.port) as standin:
            standin.serve("/login", "text/html; charset=utf-8", AGENT_PAGE,
                          [("Set-Cookie", f"{name}={value}; {attributes}")
                           for _, (name, value), (way, attributes), _ in COOKIES if way == "header"])
            program = box.start_program(env=FAR_ZONE)
            hand_over(standin, road)
            standin.queue_step(road, "sign in", kind="navigate", url="/login")
            wait_until(lambda: standin.loads("/login"), 20, road, "the login page loaded in the window")
            for _, (name, value), (way, attributes), _ in COOKIES:
                if way == "script":
                    standin.run_step(road, f"cookie {name}", kind="cookie", cookie=f"{name}={value}; {attributes}")
            every = {name: value for _, (name, value), _, _ in COOKIES}
            wait_until(lambda: any(_names(c) == every for c in standin.cookies("/__agent/next")), 20, road,
                       f"a request of the page carrying {every}")
            program.popen.send_signal(signal.SIGTERM)
            expect_equal(program.wait_exit(20, road, "the program to end after SIGTERM"), 0, road, "exit code")
        check_log(box, program, started)

        road = "the cookie file"
        folder = box.data / IDENTIFIER
        store = folder / "cookies.sqlite"
        check(store.is_file(), road, f"{store} is missing")
        expect_equal(oct(stat.S_IMODE(store.stat().st_mode)), oct(0o600), road, f"mode of {store}")
        expect_equal(oct(stat.S_IMODE(folder.stat().st_mode)), oct(0o700), road, f"mode of {folder}")

        road = "after a restart"
        box.log_file.unlink(missing_ok=True)  # one run's log at a time
        started = utc_now()
        with StandIn(options.port) as standin:
            program = box.start_program(env=FAR_ZONE)
            hand_over(standin, road)
            sent = _names(standin.cookies("/")[0])
            for cookie_road, (name, value), _, kept in COOKIES:
                expect_equal(sent.get(name), value if kept else None, road, f"{cookie_road} in the first request")
            quit_from_tray(box, program, road)
        check_log(box, program, started, required_info=[(texts.TRAY, "выход по команде из tray")])
