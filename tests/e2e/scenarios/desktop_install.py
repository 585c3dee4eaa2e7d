"""The program installed as a desktop installs it, and a halvoran:// link opened by the desktop.

The test build's Debian package (CPack) holds only /usr files; `dpkg-deb -x` unpacks it into a
temporary folder, which serves as the installation: its share/ goes first on XDG_DATA_DIRS, its
bin/ first on PATH, `update-desktop-database` indexes its entry and `xdg-mime` makes that entry
the handler of x-scheme-handler/halvoran. The unpacked program starts, its window carries the
entry's StartupWMClass, and a close hides it to the tray. Then `gio open halvoran://stations/42`
starts the program through the entry: that later launch ends with 0, the running window comes
forward and goes to /stations/42; `gio open halvoran://alerts` goes to /alerts. Start at login
names the installed program. The later launches are children of gio; this process adopts them
(a child subreaper) to read their exit codes.
"""

import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from harness import texts
from harness.desktop import FAR_ZONE, desktop, hand_over, main_window, notifications_of, quit_from_tray, utc_now
from harness.logcheck import check_log
from harness.roads import check, expect_equal, fail, wait_until
from harness.sandbox import IDENTIFIER
from harness.standin import StandIn
from harness.x11 import request_close
from scenarios.close_to_tray import _wait_map_state

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "packaging"))
from installed_files import (  # noqa: E402
    PROGRAM, SCHEME, PackageError, build_package, desktop_entry, expected_files, files_under, parse_gio_mime,
    paths_outside_usr)

TOOLS = ("cpack", "dpkg-deb", "update-desktop-database", "xdg-mime", "gio", "xprop")
PR_SET_CHILD_SUBREAPER = 36


def run(options):
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        fail("test desktop", f"this machine lacks: {', '.join(missing)} (scripts/setup installs them)")
    with tempfile.TemporaryDirectory(prefix="hde2e-pkg-") as scratch:
        usr = _unpacked_package(options.binary.parent, Path(scratch))
        installed = argparse.Namespace(**dict(vars(options), binary=usr / "bin" / PROGRAM))
        with desktop(installed, "desktop_install") as box, StandIn(options.port) as standin:
            box.write_settings(auto_check_updates=False)
            env = dict(FAR_ZONE, PATH=f"{usr / 'bin'}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                       XDG_DATA_DIRS=f"{usr / 'share'}:/usr/local/share:/usr/share")
            _register_handler(box, usr, env)

            started = utc_now()
            program = box.start_program(lang="en_US.UTF-8", env=env)
            hand_over(standin)
            window = main_window(box, "installed program")
            _window_class(box, usr, window)
            _start_at_login(box, standin)

            road = "close to tray"
            request_close(box.display, window)
            _wait_map_state(box, window, "IsUnMapped", road)
            wait_until(lambda: notifications_of(box, texts.CLOSE_HINT), 10, road, "the close hint notification")

            _adopt_orphans()
            known = {program.popen.pid}
            _open_link(box, standin, env, known, "halvoran://stations/42", "/stations/42")
            _wait_map_state(box, window, "IsViewable", "gio open halvoran://stations/42")
            _open_link(box, standin, env, known, "halvoran://alerts", "/alerts")

            check(program.running(), "gio open", "the running instance ended")
            quit_from_tray(box, program)
            check_log(box, program, started,
                      required_info=[(texts.LIB, "deep link \u2192 /stations/42"), (texts.LIB, "deep link \u2192 /alerts"),
                                     (texts.TRAY, "выход по команде из tray")])


def _unpacked_package(build, scratch):
    """The test build's package, unpacked; gives its usr/ folder."""
    road = "Debian package"
    try:
        package = build_package(build, scratch / "package")
    except PackageError as error:
        fail(road, str(error))
    expect_equal(paths_outside_usr(package), [], road, "paths of the package outside /usr")
    tree = scratch / "tree"
    subprocess.run(["dpkg-deb", "-x", str(package), str(tree)], check=True)
    usr = tree / "usr"
    expect_equal(files_under(usr), expected_files(IDENTIFIER), road, "files of the unpacked package")
    return usr


def _tool(box, road, env, *command):
    done = subprocess.run(command, env=box.environment("en_US.UTF-8", env), capture_output=True, text=True,
                          timeout=30, check=False)
    check(done.returncode == 0, road, f"`{' '.join(command)}` ended with {done.returncode}: {done.stderr}")
    return done.stdout.strip()


def _register_handler(box, usr, env):
    road = "link handler"
    entry = f"{IDENTIFIER}.desktop"
    mime = f"x-scheme-handler/{SCHEME}"
    _tool(box, road, env, "update-desktop-database", str(usr / "share" / "applications"))
    # The entry's own MimeType makes it a handler of the scheme, before any default is set.
    check(entry in _gio_mime(box, road, env, mime)["Registered applications"], road,
          f"gio does not count {entry} among the handlers of {mime}")
    _tool(box, road, env, "xdg-mime", "default", entry, mime)
    expect_equal(_tool(box, road, env, "xdg-mime", "query", "default", mime), entry, road,
                 f"xdg-mime's default for {mime}")
    expect_equal(_gio_mime(box, road, env, mime)["Default application"], [entry], road, f"gio's default for {mime}")


def _gio_mime(box, road, env, mime):
    """What `gio mime` tells of `mime`: its default application and its lists, by heading."""
    return parse_gio_mime(_tool(box, road, env, "gio", "mime", mime))


def _window_class(box, usr, window):
    road = "window class"
    wm_class = subprocess.run(["xprop", "-display", box.display, "-id", hex(window), "WM_CLASS"],
                              capture_output=True, text=True, check=False).stdout.strip()
    wanted = desktop_entry(usr, IDENTIFIER)["StartupWMClass"]
    expect_equal(wm_class, f'WM_CLASS(STRING) = "{wanted}", "{wanted}"', road,
                 "WM_CLASS of the main window against the entry's StartupWMClass")


def _start_at_login(box, standin):
    road = "start at login from the installed program"
    entry = box.config / "autostart" / "Halvoran.desktop"
    expect_equal(standin.invoke(road, "autostart on", "set_desktop_setting", {"key": "autostart", "value": True}),
                 (True, "null"), road, "answer for autostart true")
    text = entry.read_text(encoding="utf-8") if entry.exists() else ""
    check(f'Exec="{box.binary}"\n' in text, road, f"the start-at-login entry does not start {box.binary}: {text!r}")
    expect_equal(standin.invoke(road, "autostart off", "set_desktop_setting", {"key": "autostart", "value": False}),
                 (True, "null"), road, "answer for autostart false")


def _adopt_orphans():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        fail("test desktop", f"cannot become a child subreaper: {os.strerror(ctypes.get_errno())}")


def _ended_launches(known):
    """Exit codes of this process's ended children that run the installed program and are not in
    `known`, by process id; reaps them."""
    codes = {}
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            text = stat.read_text()
        except OSError:
            continue
        pid = int(stat.parent.name)
        name = text[text.index("(") + 1:text.rindex(")")]
        state, parent = text[text.rindex(")") + 2:].split()[:2]
        if int(parent) == os.getpid() and name == PROGRAM[:15] and state == "Z" and pid not in known:
            _, status = os.waitpid(pid, 0)
            codes[pid] = os.waitstatus_to_exitcode(status)
    return codes


def _open_link(box, standin, env, known, link, route):
    road = f"gio open {link}"
    _tool(box, road, env, "gio", "open", link)
    ended = wait_until(lambda: _ended_launches(known), 20, road, "the later launch that gio started to end")
    expect_equal(list(ended.values()), [0], road, "exit code of the later launch")
    known.update(ended)
    # The running instance has handled the launch before the launch ends: once.
    check(box.log_has(f"deep link \u2192 {route}") and not box.log_has(f"deep link \u2192 {route}", count=2), road,
          f"one log line \"deep link \u2192 {route}\"")
    wait_until(lambda: standin.loads(route), 30, road, f"the stand-in's page {route} loaded in the window")

