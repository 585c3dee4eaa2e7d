"""Steps that most scenarios share: a prepared sandbox, the tray icon, the hand-over to the
stand-in, quitting from the tray and the single-instance guard's files."""

import contextlib
import fcntl
import os
import socket
import stat
from datetime import datetime, timezone

from harness import texts
from harness.roads import expect_equal, fail, wait_until
from harness.sandbox import IDENTIFIER, Sandbox
from harness.tray import TrayIcon
from harness.x11 import find_window

# A local time zone 5:45 east of UTC: a log time stamp in local time would stand out.
FAR_ZONE = {"TZ": "XYZ-5:45"}


@contextlib.contextmanager
def desktop(options, name, tray_host="now", screen="1600x1000"):
    """A sandbox with its own X server, notification server, tray host (see
    Sandbox.start_desktop_bus) and system handler."""
    with Sandbox(name, options.binary, options.artifacts) as box:
        box.start_display(screen)
        box.start_desktop_bus(tray_host)
        box.install_system_handler()
        yield box


def utc_now():
    return datetime.now(timezone.utc).replace(microsecond=0)


def port_is_free(port):
    with socket.socket() as probe:
        probe.settimeout(1)
        return probe.connect_ex(("127.0.0.1", port)) != 0


def require_free_port(port):
    if not port_is_free(port):
        fail("test desktop", f"something already listens on 127.0.0.1:{port}, the e2e build's remote origin")


def tray_icon(box, road, timeout=30):
    """The program's tray icon once its item is registered with the test's tray host."""
    items = wait_until(box.tray_items, timeout, road, "the program's tray icon to register with the tray host")
    icon = TrayIcon(items[-1]["bus_name"], items[-1]["path"])
    expect_equal(str(icon.properties.get("Id")), "halvoran-tray", road, "tray icon id")
    return icon


def wait_for_tray_menu(icon, expected, road, timeout=10):
    latest = {}

    def matches():
        latest["menu"] = icon.shown()
        return latest["menu"] == expected

    try:
        wait_until(matches, timeout, road, f"the tray menu to read {expected}")
    except AssertionError:
        fail(road, f"tray menu: expected {expected}, got {latest.get('menu')}")


def main_window(box, road, timeout=30):
    """The main window's X id once it exists: the running instance has set itself up, so a later
    launch now hands over to it (earlier, the two would race for the single-instance guard)."""
    return wait_until(lambda: find_window(box.display, "Halvoran", IDENTIFIER), timeout, road,
                      "the main window on the X server")


def hand_over(standin, road="start page hand-over", timeout=45):
    """Waits for the start page's probe and the remote application's root in the window."""
    wait_until(lambda: standin.requests("/manifest.webmanifest"), timeout, road,
               "the start page's probe of /manifest.webmanifest on the remote origin")
    return wait_until(lambda: standin.loads("/"), timeout, road,
                      "the remote application's root page loaded in the window")[0]


def quit_from_tray(box, program, road="tray quit"):
    icon = tray_icon(box, road)
    if not icon.click(texts.QUIT_ITEM):
        fail(road, f"no tray entry {texts.QUIT_ITEM!r}; menu: {icon.shown()}")
    code = program.wait_exit(20, road, "the program to end after the tray's quit item")
    expect_equal(code, 0, road, "exit code after the tray's quit item")


def notifications_of(box, notification):
    title, body = notification
    return [n for n in box.notifications() if n["title"] == title and n["body"] == body]


def guard_files(box):
    """The single-instance guard's socket files and lock files in the sandbox."""
    sockets, locks = [], []
    for folder, _, names in os.walk(box.root):
        for name in names:
            path = os.path.join(folder, name)
            mode = os.lstat(path).st_mode
            if stat.S_ISSOCK(mode):
                sockets.append(path)
            elif name.endswith(".lock"):
                locks.append(path)
    return sockets, locks


def _held(lock):
    with open(lock, "rb") as held:
        try:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return True
        fcntl.flock(held, fcntl.LOCK_UN)
        return False


def check_guard_given_up(box, road):
    """After the program's end: no socket file left and no lock held."""
    sockets, locks = guard_files(box)
    expect_equal(sockets, [], road, "socket files left after the exit")
    expect_equal([lock for lock in locks if _held(lock)], [], road, "locks still held after the exit")
