"""The program's window as the X server sees it: finding it, its properties, its map state, a close request
(WM_DELETE_WINDOW, as a window manager sends it) and a screenshot of the screen.

The close request is a few lines of Xlib through ctypes; the map state comes from xwininfo; the
screenshot is taken with GDK in a child process (`x11.py screenshot FILE COLOUR`).
"""

import ctypes
import re
import subprocess
import sys

WINDOW_LINE = re.compile(r'^\s*(0x[0-9a-f]+) "(?P<title>[^"]*)": \("(?P<instance>[^"]*)"')


def find_window(display, title, instance):
    """The id of the top-level window with this title and WM_CLASS instance, or None (looked for
    in the whole tree: a window manager puts it into a frame of its own)."""
    done = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], capture_output=True,
                          text=True, check=False)
    for line in done.stdout.splitlines():
        match = WINDOW_LINE.match(line)
        if match and match["title"] == title and match["instance"] == instance:
            return int(match.group(1), 16)
    return None


def window_property(display, window, name):
    """The value of a property of the window as xprop writes it, or None when it is not set."""
    done = subprocess.run(["xprop", "-display", display, "-id", hex(window), name], capture_output=True, text=True,
                          check=False)
    _, equals, value = done.stdout.partition(" = ")
    return value.strip() if equals else None


def map_state(display, window):
    """"IsViewable", "IsUnMapped" or "IsUnviewable"; None when the window is gone."""
    done = subprocess.run(["xwininfo", "-display", display, "-id", hex(window)], capture_output=True, text=True,
                          check=False)
    match = re.search(r"Map State: (\w+)", done.stdout)
    return match.group(1) if match else None


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(display, window):
    """Sends the window the WM_DELETE_WINDOW protocol message, as a window manager's close does."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open display {display}")
    try:
        event = _Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.send_event = 1
        event.xclient.display = connection
        event.xclient.window = window
        event.xclient.message_type = xlib.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not xlib.XSendEvent(connection, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        xlib.XFlush(connection)
    finally:
        xlib.XCloseDisplay(connection)


def screenshot(display, path, colour):
    """Saves the whole screen of `display` as a PNG; gives how many pixels show exactly `colour`
    ("#rrggbb") beside another of that colour in their row (counted in pairs, so that thin
    anti-aliased lines of the colour hardly count), or None when no screenshot could be taken."""
    done = subprocess.run([sys.executable, __file__, "screenshot", str(path), colour],
                          env={"DISPLAY": display}, capture_output=True, text=True, timeout=30, check=False)
    return int(done.stdout) * 2 if done.returncode == 0 and done.stdout.strip() else None


def _save_screen(path, colour):
    import gi

    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk

    root = Gdk.get_default_root_window()
    pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    pixbuf.savev(path, "png", [], [])
    pixels = pixbuf.get_pixels()
    channels = pixbuf.get_n_channels()
    pixel = bytes.fromhex(colour.lstrip("#")) + (b"\xff" if channels == 4 else b"")
    width = pixbuf.get_width() * channels
    stride = pixbuf.get_rowstride()
    print(sum(pixels[row:row + width].count(pixel * 2) for row in range(0, pixbuf.get_height() * stride, stride)))


if __name__ == "__main__" and sys.argv[1:2] == ["screenshot"]:
    _save_screen(sys.argv[2], sys.argv[3])
