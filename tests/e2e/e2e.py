"""Runs one end-to-end scenario against the e2e build of halvoran_desktop.

    dbus-run-session -- python3 e2e.py SCENARIO --binary PATH --port N --secret-key FILE
                        --artifacts DIR --screenshots DIR --late-session-bus LIBRARY

Exit code 0 when the scenario passed; otherwise 1, with "[road] what broke" on standard error.
The closing line is "1 passed, 0 failed" or "0 passed, 1 failed".
"""

import argparse
import importlib
import shutil
import sys
import time
import traceback
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness.roads import RoadFailure  # noqa: E402
from scenarios import SCENARIOS  # noqa: E402


TOOLS = ("Xvfb", "xwininfo", "xprop", "xdotool", "openbox", "wmctrl", "weston", "weston-screenshooter", "sway", "swaymsg",
         "setpriv", "openssl", "minisign", "setxkbmap")


def missing_parts():
    """What the scenarios need of the machine and it lacks."""
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    for module in ("dbus", "gi"):
        try:
            importlib.import_module(module)
        except ImportError:
            missing.append(f"python3 module {module}")
    if "python3 module gi" not in missing:
        import gi

        for namespace, version in (("Atspi", "2.0"), ("Gdk", "3.0")):
            try:
                gi.require_version(namespace, version)
            except ValueError:
                missing.append(f"typelib {namespace} {version}")
    return missing


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--binary", required=True, type=Path)
    parser.add_argument("--port", required=True, type=int)
    parser.add_argument("--secret-key", required=True, type=Path)
    parser.add_argument("--artifacts", required=True, type=Path)
    parser.add_argument("--screenshots", required=True, type=Path)
    parser.add_argument("--late-session-bus", required=True, type=Path,
                        help="a library to preload that makes a program's own bus connection late")
    options = parser.parse_args()

    if not options.binary.exists():
        print(f"[test build] {options.binary} does not exist; build the project first", file=sys.stderr)
        print("0 passed, 1 failed")
        return 1
    missing = missing_parts()
    if missing:
        print(f"[test desktop] this machine lacks: {', '.join(missing)} (scripts/setup installs them)",
              file=sys.stderr)
        print("0 passed, 1 failed")
        return 1
    started = time.monotonic()
    try:
        SCENARIOS[options.scenario](options)
    except RoadFailure as failure:
        print(f"FAILED {options.scenario}: {failure}", file=sys.stderr)
        print(f"artifacts: {options.artifacts / options.scenario}", file=sys.stderr)
        print("0 passed, 1 failed")
        return 1
    except Exception:
        traceback.print_exc()
        print(f"FAILED {options.scenario}: [test harness] unexpected error (see above)", file=sys.stderr)
        print("0 passed, 1 failed")
        return 1
    print(f"{options.scenario}: passed in {time.monotonic() - started:.1f} s")
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
