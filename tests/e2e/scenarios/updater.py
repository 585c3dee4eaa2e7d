"""Point 8: self-update against a local HTTPS update host (test CA through SSL_CERT_FILE).

notify_then_install: a newer version with automatic download off is announced by the
update-available notification; the tray's "Проверить обновления", which that notification
points to, then downloads the signed ZIP, verifies it, launches the installer inside it (a fake
that records its arguments) and the program ends with 0.

auto_install: with auto_download_updates on, the start-up check installs at once; the program
was started with a link, which the installer receives after "/ARGS".

failures: a manual check that meets a server error, and a package signed with a foreign key.
"""

import contextlib
import json
import subprocess

from harness import texts
from harness.desktop import FAR_ZONE, desktop, main_window, notifications_of, quit_from_tray, tray_icon, utc_now
from harness.logcheck import check_log
from harness.roads import check, expect_equal, fail, wait_until
from harness.update_server import TestAuthority, UpdateServer, fake_installer_zip

VERSION = "0.2.0"


@contextlib.contextmanager
def _updating_world(options, name):
    """The sandbox, the update host offering VERSION with a signed package, and the program's env."""
    with desktop(options, name) as box, UpdateServer(TestAuthority(box.root / "tls")) as updates:
        record = box.root / "installer-args.json"
        updates.offer(VERSION, fake_installer_zip(box.root, record), options.secret_key)
        env = dict(FAR_ZONE, HALVORAN_UPDATER_URL=updates.endpoint(),
                   SSL_CERT_FILE=str(box.root / "tls" / "ca.pem"))
        yield box, updates, record, env


def _installed(box, updates, program, record, expected_args, road):
    code = program.wait_exit(60, road, "the program to end after launching the installer")
    expect_equal(code, 0, road, "exit code after launching the installer")
    wait_until(record.exists, 20, road, "the fake installer to record its arguments")
    expect_equal(json.loads(record.read_text()), expected_args, road, "the installer's arguments")
    packages = updates.requests("/packages/halvoran-0.2.0.zip")
    expect_equal(len(packages), 1, road, "package downloads")
    expect_equal(packages[0]["accept"], "application/octet-stream", road, "Accept header of the download")
    folders = [p.name for p in box.tmp.iterdir() if p.name.startswith(f"Halvoran-{VERSION}-updater-")]
    check(len(folders) == 1 and len(folders[0]) == len(f"Halvoran-{VERSION}-updater-") + 6, road,
          f"temporary folder of the update in TMPDIR: {sorted(p.name for p in box.tmp.iterdir())}")


def notify_then_install(options):
    with _updating_world(options, "updater_notify_then_install") as (box, updates, record, env):
        road = "start-up update check (update available)"
        started = utc_now()
        program = box.start_program(lang="en_US.UTF-8", env=env)
        wait_until(lambda: notifications_of(box, texts.update_available(VERSION)), 45, road,
                   "the update-available notification")
        check(box.log_has(f"доступно обновление оболочки: {VERSION}"), road,
              f"no log line \"доступно обновление оболочки: {VERSION}\"")
        check(not updates.requests("/packages/halvoran-0.2.0.zip"), road,
              "the package was downloaded although automatic download is off")
        check(program.running(), road, "the program ended after announcing the update")

        road = "manual update check from the tray (install)"
        icon = tray_icon(box, road)
        if not icon.click(texts.CHECK_UPDATES_ITEM):
            fail(road, f"no tray entry {texts.CHECK_UPDATES_ITEM!r}; menu: {icon.shown()}")
        _installed(box, updates, program, record, ["/P", "/R", "/UPDATE", "/ARGS"], road)
        expect_equal([(n["title"], n["body"]) for n in box.notifications()], [texts.update_available(VERSION)],
                     road, "every notification of the run")
        check_log(box, program, started,
                  required_info=[(texts.UPDATER, f"доступно обновление оболочки: {VERSION}"),
                                 (texts.UPDATER, f"устанавливаю обновление {VERSION}"),
                                 (texts.UPDATER, "updater: загрузка завершена, устанавливаю")])


def auto_install(options):
    with _updating_world(options, "updater_auto_install") as (box, updates, record, env):
        road = "start-up update check (automatic download)"
        box.write_settings(auto_download_updates=True)
        started = utc_now()
        program = box.start_program("halvoran://alerts", lang="en_US.UTF-8", env=env)
        _installed(box, updates, program, record, ["/P", "/R", "/UPDATE", "/ARGS", '"halvoran://alerts"'], road)
        check(not box.notifications(), road, f"notifications shown: {box.notifications()}")
        check_log(box, program, started,
                  required_info=[(texts.UPDATER, f"доступно обновление оболочки: {VERSION}"),
                                 (texts.UPDATER, f"устанавливаю обновление {VERSION}"),
                                 (texts.UPDATER, "updater: загрузка завершена, устанавливаю")])


def failures(options):
    """A manual check that fails, then an update whose package carries a foreign signature: the
    two failure notifications, their warnings, and no installer run."""
    with _updating_world(options, "updater_failures") as (box, updates, record, env):
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        program = box.start_program(lang="en_US.UTF-8", env=env)
        main_window(box, "updater failures")

        road = "manual update check via link (server error)"
        updates.answer_status(500)
        # With a further argument the link is handled once, by the later-launch callback alone.
        expect_equal(box.later_launch("--from-test", "halvoran://update", env=env), 0, road,
                     "exit code of the later launch")
        wait_until(lambda: notifications_of(box, texts.CHECK_FAILED), 30, road,
                   "the update-check-failed notification")

        road = "manual update check via link (foreign signature)"
        foreign_key = box.root / "foreign.key"
        subprocess.run(["minisign", "-G", "-W", "-p", str(box.root / "foreign.pub"), "-s", str(foreign_key)],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)
        updates.offer(VERSION, fake_installer_zip(box.root, record), foreign_key)
        expect_equal(box.later_launch("--from-test", "halvoran://update", env=env), 0, road,
                     "exit code of the later launch")
        wait_until(lambda: notifications_of(box, texts.INSTALL_FAILED), 30, road, "the install-failed notification")
        check(program.running(), road, "the program ended after a refused package")
        check(not record.exists(), road, "the installer of a package with a foreign signature ran")
        check(not [p for p in box.tmp.iterdir() if p.name.startswith("Halvoran-")], road,
              "a package with a foreign signature was written to disk")
        expect_equal([(n["title"], n["body"]) for n in box.notifications()],
                     [texts.CHECK_FAILED, texts.INSTALL_FAILED], road, "every notification of the run")

        quit_from_tray(box, program)
        check_log(box, program, started,
                  expected_warnings=[
                      (texts.UPDATER, "проверка обновлений не удалась: Could not fetch a valid release JSON from the remote"),
                      (texts.UPDATER, "обновление не установилось: "
                                      "The signature was created with a different key than the one provided")],
                  expected_errors=[("platform::updater", "update endpoint did not respond with a successful status code")],
                  required_info=[(texts.LIB, "deep link update: проверка обновлений")] * 2
                  + [(texts.UPDATER, f"устанавливаю обновление {VERSION}"),
                     (texts.UPDATER, "updater: загрузка завершена, устанавливаю"),
                     (texts.TRAY, "выход по команде из tray")])
