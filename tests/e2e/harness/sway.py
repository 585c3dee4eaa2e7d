"""sway's headless compositor for a scenario: run as the unprivileged user `nobody` (sway refuses
root) with two outputs, every window of the program floating; the outputs' layout and scales set
with `swaymsg output`, and where a window lies read from `swaymsg -t get_tree`."""

import json
import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

from harness.roads import fail, wait_until


class Sway:
    def __init__(self, box, app_id):
        self._box = box
        self._app_id = app_id
        self._root = None
        self._process = None
        self._log = None
        self.socket = None
        self._ipc = None

    def __enter__(self):
        user = pwd.getpwnam("nobody")
        # Outside the sandbox, whose folders only root may enter.
        self._root = Path(tempfile.mkdtemp(prefix="hde2e-sway-", dir="/tmp"))
        runtime = self._root / "run"
        runtime.mkdir(mode=0o700)
        config = self._root / "config"
        config.write_text(f'for_window [app_id="{self._app_id}"] floating enable\n')
        for path in (self._root, runtime, config):
            os.chown(path, user.pw_uid, user.pw_gid)
        self._log = open(self._box.artifacts / "sway.txt", "w")
        env = {"PATH": "/usr/bin:/bin", "HOME": str(self._root), "XDG_RUNTIME_DIR": str(runtime),
               "WLR_BACKENDS": "headless", "WLR_HEADLESS_OUTPUTS": "2", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman"}
        self._process = subprocess.Popen(
            ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
             "sway", "--config", str(config)],
            env=env, stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT)

        def sockets():
            if self._process.poll() is not None:
                fail("test desktop", f"sway ended at start (see {self._box.artifacts / 'sway.txt'})")
            displays = [p for p in runtime.glob("wayland-*") if not p.name.endswith(".lock")]
            ipcs = list(runtime.glob("sway-ipc.*.sock"))
            if displays and ipcs:
                self.socket, self._ipc = displays[0], ipcs[0]
                return True
            return False

        wait_until(sockets, 20, "test desktop", "sway's sockets")
        wait_until(lambda: len(self.outputs()) == 2, 20, "test desktop", "sway's two outputs")
        return self

    def __exit__(self, *exc):
        if self._process and self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        if self._log:
            self._log.close()
        shutil.rmtree(self._root, ignore_errors=True)
        return False

    @property
    def environment(self):
        """What puts the program on this compositor (it runs as root, beside sway's user)."""
        return {"WAYLAND_DISPLAY": str(self.socket), "GDK_BACKEND": "wayland"}

    def message(self, *command, kind=None):
        done = subprocess.run(["swaymsg", "-s", str(self._ipc), *(["-t", kind] if kind else []), *command],
                              capture_output=True, text=True, timeout=20, check=False)
        if done.returncode != 0:
            fail("test desktop", f"swaymsg {' '.join(command)}: {done.stdout}{done.stderr}")
        return json.loads(done.stdout) if kind else None

    def outputs(self):
        """{name: (x, y, width, height, scale)} of the enabled outputs, in logical pixels."""
        return {o["name"]: (o["rect"]["x"], o["rect"]["y"], o["rect"]["width"], o["rect"]["height"], o["scale"])
                for o in self.message(kind="get_outputs") if o.get("active")}

    def lay_out(self, layout, focused):
        """`layout`: {name: (mode width, mode height, x, y, scale)} in physical pixels for the mode
        and logical for the position; an output left out is turned off. Focuses `focused`."""
        for name in ("HEADLESS-1", "HEADLESS-2"):
            if name in layout:
                width, height, x, y, scale = layout[name]
                self.message("output", name, "enable", "mode", f"{width}x{height}", "position", str(x), str(y),
                             "scale", str(scale))
            else:
                self.message("output", name, "disable")
        self.message("focus", "output", focused)

    def window_of(self, pid):
        """(output name, (x, y, width, height) of the frame with its title bar, (width, height) of
        the content) of the window of process `pid`, or None while it has none."""
        def walk(node, output):
            if node.get("type") == "output":
                output = node["name"]
            if node.get("pid") == pid:
                rect, deco, content = node["rect"], node["deco_rect"], node["window_rect"]
                frame = (rect["x"], rect["y"] - deco["height"], rect["width"], rect["height"] + deco["height"])
                return output, frame, (content["width"], content["height"])
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child, output)
                if found:
                    return found
            return None

        return walk(self.message(kind="get_tree"), None)
