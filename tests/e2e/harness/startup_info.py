"""Startup notification as a launcher's busy cursor or spinner follows it: the `_NET_STARTUP_INFO`
messages that clients send to the root window ("new:", "change:", "remove:", each cut into
20-byte client messages that begin with `_NET_STARTUP_INFO_BEGIN`).

A listener process (this file run as `startup_info.py DISPLAY RECORD`, a few lines of Xlib through
ctypes) selects the root window's property-change events, under which these messages are sent, and
writes each whole message to RECORD as one line: the sending window's id in hex, a blank, the
message. "ready" is its first line, once it listens.
"""

import ctypes
import subprocess
import sys
from pathlib import Path

if __name__ == "__main__":  # the listener process: its package is not on the path by itself
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from harness.roads import fail, wait_until
from harness.x11 import _Event

PROPERTY_CHANGE_MASK = 1 << 22
CLIENT_MESSAGE = 33
# X resource ids carry their client in the bits above the per-client part: 21 bits with the
# X server's default limit of 256 clients.
CLIENT_SHIFT = 21


def client_of(window):
    """The X client (connection) that made `window`."""
    return window >> CLIENT_SHIFT


def parse(message):
    """("remove", {"ID": "…"}) from 'remove: ID="…"'; values quoted or not, with backslash escapes."""
    kind, _, rest = message.partition(":")
    fields, key, value, quoted, escaped, in_value = {}, "", "", False, False, False
    for char in rest + " ":
        if not in_value:
            if char == "=":
                in_value = True
            elif char != " ":
                key += char
            continue
        if escaped:
            value, escaped = value + char, False
        elif char == "\\":
            escaped = True
        elif char == '"':
            quoted = not quoted
        elif char == " " and not quoted:
            fields[key], key, value, in_value = value, "", "", False
        else:
            value += char
    return kind, fields


class StartupListener:
    """The listener process on `display`, recording to `record`."""

    def __init__(self, display, record):
        self.record = Path(record)
        self.process = subprocess.Popen([sys.executable, "-B", __file__, display, str(self.record)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self._lines()[:1] == ["ready"] or self.process.poll() is not None, 20,
                   "test desktop", "the startup-notification listener")
        if self.process.poll() is not None:
            fail("test desktop", "the startup-notification listener ended")

    def _lines(self):
        return self.record.read_text(encoding="utf-8").splitlines() if self.record.exists() else []

    def messages(self):
        """(sending window, kind, fields) of every message so far."""
        found = []
        for line in self._lines()[1:]:
            window, _, message = line.partition(" ")
            found.append((int(window, 16), *parse(message)))
        return found

    def removals(self, startup_id):
        """The windows that sent "remove" for `startup_id`."""
        return [window for window, kind, fields in self.messages() if kind == "remove" and fields.get("ID") == startup_id]

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def _listen(display, record):
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]

    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise SystemExit(f"cannot open display {display}")
    xlib.XSelectInput(connection, xlib.XDefaultRootWindow(connection), PROPERTY_CHANGE_MASK)
    begin = xlib.XInternAtom(connection, b"_NET_STARTUP_INFO_BEGIN", 0)
    more = xlib.XInternAtom(connection, b"_NET_STARTUP_INFO", 0)
    xlib.XSync(connection, 0)
    pending = {}  # sending window -> the bytes of its message so far
    with open(record, "w", encoding="utf-8") as out:
        print("ready", file=out, flush=True)
        event = _Event()
        while True:
            xlib.XNextEvent(connection, ctypes.byref(event))
            message = event.xclient
            if event.xclient.type != CLIENT_MESSAGE or message.message_type not in (begin, more) or message.format != 8:
                continue
            so_far = b"" if message.message_type == begin else pending.get(message.window, b"")
            so_far += ctypes.string_at(ctypes.addressof(message.data), 20)
            whole, nul, _ = so_far.partition(b"\0")
            if nul:
                pending.pop(message.window, None)
                print(f"{message.window:#x} {whole.decode('utf-8', 'replace')}", file=out, flush=True)
            else:
                pending[message.window] = so_far


if __name__ == "__main__":
    _listen(sys.argv[1], sys.argv[2])
