"""One test's private world: folders, an X server, the desktop's bus services and the program.

The test itself runs inside `dbus-run-session`, so the bus is already private; everything else
(HOME and the XDG folders, TMPDIR, the X display, a system handler for folders and web links)
is made here and removed at the end. What a reader needs after a failure (the log file, the
program's output, the recorded notifications and opened links) is copied to the artifacts
folder first.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import dbus

from harness.roads import fail, wait_until

IDENTIFIER = "com.halvoran.desktop.e2e"
HERE = Path(__file__).resolve().parent


class Program:
    """A running halvoran_desktop."""

    def __init__(self, popen, output):
        self.popen = popen
        self.output = output

    def running(self):
        return self.popen.poll() is None

    def wait_exit(self, timeout, road, what):
        wait_until(lambda: not self.running(), timeout, road, what)
        return self.popen.returncode

    def stop(self):
        if self.running():
            self.popen.send_signal(signal.SIGTERM)
            try:
                self.popen.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait()

    def stdout_lines(self):
        return self.output.read_text(encoding="utf-8", errors="replace").splitlines()

    def helper_processes(self, name):
        """The ids of the program's processes below it whose name starts with `name` (the kernel
        keeps 15 characters of a name)."""
        parents = {}
        for status in Path("/proc").glob("[0-9]*/status"):
            try:
                fields = dict(line.split(":\t", 1) for line in status.read_text().splitlines() if ":\t" in line)
            except OSError:
                continue  # ended meanwhile
            parents[int(status.parent.name)] = (int(fields["PPid"]), fields["Name"].strip())
        found = []
        for pid, (parent, process_name) in parents.items():
            while parent in parents and parent != self.popen.pid:
                parent = parents[parent][0]
            if parent == self.popen.pid and process_name == name[:15]:
                found.append(pid)
        return found


class Sandbox:
    def __init__(self, name, binary, artifacts):
        self.name = name
        self.binary = Path(binary)
        # Short, so that the socket paths in the runtime folder stay within their limit.
        self.root = Path(tempfile.mkdtemp(prefix="hde2e-", dir="/tmp"))
        self.home = self._folder("home")
        self.config = self._folder("config")
        self.data = self._folder("data")
        self.cache = self._folder("cache")
        self.runtime = self._folder("run")
        self.tmp = self._folder("tmp")
        self.artifacts = Path(artifacts) / name
        shutil.rmtree(self.artifacts, ignore_errors=True)
        self.artifacts.mkdir(parents=True)
        self.bus_record = self.root / "bus.jsonl"
        self.opened_record = self.root / "opened.txt"
        self.display = None
        self._desktop_bus = None
        self._services = []
        self._programs = []
        self._outputs = []

    def _folder(self, name):
        path = self.root / name
        path.mkdir(mode=0o700)
        return path

    # --- what the program leaves on disk -------------------------------------------------
    @property
    def app_config(self):
        return self.config / IDENTIFIER

    @property
    def settings_file(self):
        return self.app_config / "settings.json"

    @property
    def window_state_file(self):
        return self.app_config / ".window-state.json"

    @property
    def log_file(self):
        return self.data / IDENTIFIER / "logs" / "halvoran-desktop.log"

    def log_lines(self):
        if not self.log_file.exists():
            return []
        return self.log_file.read_text(encoding="utf-8").splitlines()

    def log_has(self, text, count=1):
        """True when `text` ends exactly `count` or more lines of the log."""
        return sum(1 for line in self.log_lines() if line.endswith("] " + text)) >= count

    def write_settings(self, **values):
        self.app_config.mkdir(parents=True, exist_ok=True)
        self.settings_file.write_text(json.dumps(values), encoding="utf-8")

    # --- the desktop around the program ----------------------------------------------------
    def start_display(self, screen="1600x1000"):
        """A private X server; DISPLAY of the surrounding run is not used."""
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen}x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=self._output_file("xvfb"))
        os.close(write_end)
        self._services.append(xvfb)
        number = b""
        deadline = time.monotonic() + 30
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or xvfb.poll() is not None:
                    fail("test desktop", "the private X server did not start")
                chunk = pipe.read(1)
                if not chunk:
                    fail("test desktop", "the private X server ended before naming its display")
                number += chunk
        self.display = ":" + number.decode().strip()

    def start_window_manager(self):
        """Openbox on the private X server, once it manages the screen."""
        self._services.append(subprocess.Popen(
            ["openbox", "--sm-disable"], env={**os.environ, "DISPLAY": self.display, "HOME": str(self.home)},
            stdout=subprocess.DEVNULL, stderr=self._output_file("openbox")))
        wait_until(lambda: subprocess.run(["wmctrl", "-m"], env={**os.environ, "DISPLAY": self.display},
                                          capture_output=True, check=False).returncode == 0,
                   20, "test desktop", "openbox to manage the screen")

    def start_wayland(self, width, height):
        """Weston's headless compositor with one output of this size and no panel; gives the
        environment that puts the program on it."""
        ini = self.root / "weston.ini"
        ini.write_text("[shell]\npanel-position=none\n")
        socket_name = "wayland-e2e"
        self._services.append(subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug", f"--socket={socket_name}",
             f"--width={width}", f"--height={height}", "--idle-time=0", f"--config={ini}"],
            env={**os.environ, "XDG_RUNTIME_DIR": str(self.runtime)}, cwd=self.root,
            stdout=subprocess.DEVNULL, stderr=self._output_file("weston")))
        wait_until(lambda: (self.runtime / socket_name).exists(), 20, "test desktop", "weston's socket")
        return {"WAYLAND_DISPLAY": socket_name, "GDK_BACKEND": "wayland"}

    def start_desktop_bus(self, tray_host="now"):
        """The notification server and the tray host, on the test's session bus; the tray host
        "now", "on-sigusr1" (start_tray_host brings it up) or "never"."""
        service = subprocess.Popen([sys.executable, str(HERE / "desktop_bus.py"), str(self.bus_record),
                                    "--tray-host", tray_host],
                                   stdout=subprocess.DEVNULL, stderr=self._output_file("desktop-bus"))
        self._services.append(service)
        self._desktop_bus = service
        self._wait_bus_name("org.freedesktop.Notifications")
        if tray_host == "now":
            self._wait_bus_name("org.kde.StatusNotifierWatcher")

    def start_tray_host(self):
        """Brings up the tray host of a desktop bus started with tray_host "on-sigusr1"."""
        self._desktop_bus.send_signal(signal.SIGUSR1)
        self._wait_bus_name("org.kde.StatusNotifierWatcher")

    def _wait_bus_name(self, name):
        bus = dbus.SessionBus()
        wait_until(lambda: bus.name_has_owner(name), 20, "test desktop", f"{name} on the session bus")

    def install_system_handler(self):
        """A handler for folders and web links that records what it is asked to open."""
        recorder = self.root / "open-recorder.sh"
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened_record}"\n')
        recorder.chmod(0o755)
        applications = self.data / "applications"
        applications.mkdir(exist_ok=True)
        (applications / "halvoran-e2e-opener.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=E2E opener\n"
            f"Exec={recorder} %u\nMimeType=inode/directory;x-scheme-handler/http;x-scheme-handler/https;\n"
            "NoDisplay=true\n")
        (self.config / "mimeapps.list").write_text(
            "[Default Applications]\ninode/directory=halvoran-e2e-opener.desktop\n"
            "x-scheme-handler/http=halvoran-e2e-opener.desktop\n"
            "x-scheme-handler/https=halvoran-e2e-opener.desktop\n")

    def opened(self):
        if not self.opened_record.exists():
            return []
        return self.opened_record.read_text().splitlines()

    def notifications(self):
        return [entry for entry in self._bus_entries() if entry["kind"] == "notification"]

    def tray_items(self):
        """The tray items that the tray host drew."""
        return [entry for entry in self._bus_entries() if entry["kind"] == "tray_item"]

    def dropped_tray_items(self):
        """The tray items that the tray host dropped, their object not answering."""
        return [entry for entry in self._bus_entries() if entry["kind"] == "tray_item_dropped"]

    def _bus_entries(self):
        if not self.bus_record.exists():
            return []
        lines = self.bus_record.read_text(encoding="utf-8").splitlines()
        return [json.loads(line) for line in lines if line.strip()]

    # --- the program -----------------------------------------------------------------------
    def environment(self, lang, extra=None):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "TMPDIR": str(self.tmp),
            "LANG": lang,
        }
        env.update(extra or {})
        # None takes a variable out, as in a shell that lacks it.
        return {name: value for name, value in env.items() if value is not None}

    def start_program(self, *args, lang="en_US.UTF-8", env=None):
        output = self._output_file("program")
        popen = subprocess.Popen([str(self.binary), *args], env=self.environment(lang, env),
                                 cwd=self.root, stdin=subprocess.DEVNULL, stdout=output,
                                 stderr=self._output_file("program-stderr"))
        program = Program(popen, Path(output.name))
        self._programs.append(program)
        return program

    def later_launch(self, *args, lang="en_US.UTF-8", env=None, timeout=20):
        """A second start of the program while one runs; gives its exit code."""
        road = "later launch"
        try:
            done = subprocess.run([str(self.binary), *args], env=self.environment(lang, env), cwd=self.root,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            fail(road, f"a later launch with {list(args)} did not end within {timeout} s")
        # It ends before logging is set up, so it writes no log line (they would show here too).
        if done.stdout.strip():
            fail(road, f"a later launch with {list(args)} wrote: {done.stdout.decode(errors='replace')!r}")
        return done.returncode

    def _output_file(self, name):
        """A file in the sandbox that a child process writes to; closed with the sandbox."""
        output = open(self.root / f"{len(self._outputs) + 1:02d}-{name}.txt", "w")
        self._outputs.append(output)
        return output

    # --- the end ---------------------------------------------------------------------------
    def close(self):
        for program in self._programs:
            program.stop()
        for service in reversed(self._services):
            if service.poll() is None:
                service.terminate()
                try:
                    service.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    service.kill()
                    service.wait()
        for output in self._outputs:
            output.close()
        self._keep_artifacts()
        shutil.rmtree(self.root, ignore_errors=True)

    def _keep_artifacts(self):
        keep = [self.log_file, self.settings_file, self.window_state_file, self.bus_record,
                self.opened_record, *sorted(self.root.glob("[0-9][0-9]-*.txt")), *sorted(self.root.glob("*.json"))]
        for path in keep:
            if path.exists():
                shutil.copy(path, self.artifacts / path.name.lstrip("."))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
