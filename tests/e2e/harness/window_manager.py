"""The main window as a window manager (openbox) has it: its frame on the screen, its maximized
state, the work area, and moving, maximizing, un-maximizing or minimizing it with wmctrl and xdotool, as a
user's drag or clicks on the title bar do."""

import re
import subprocess


def _run(display, *command):
    done = subprocess.run(list(command), env={"DISPLAY": display, "PATH": "/usr/bin:/bin"}, capture_output=True,
                          text=True, check=False)
    return done.stdout


def frame(display, window):
    """(x, y, width, height) of the window with the frame the window manager drew around it."""
    info = _run(display, "xwininfo", "-id", hex(window))
    x, y, width, height = (int(re.search(rf"{name}:\s+(-?\d+)", info).group(1)) for name in
                           ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    extents = re.search(r"= (\d+), (\d+), (\d+), (\d+)", _run(display, "xprop", "-id", hex(window), "_NET_FRAME_EXTENTS"))
    left, right, top, bottom = (int(v) for v in extents.groups()) if extents else (0, 0, 0, 0)
    return x - left, y - top, width + left + right, height + top + bottom


def inner_size(display, window):
    info = _run(display, "xwininfo", "-id", hex(window))
    return tuple(int(re.search(rf"{name}:\s+(\d+)", info).group(1)) for name in ("Width", "Height"))


def work_area(display):
    """(x, y, width, height) of the desktop's work area; None until the window manager has set it."""
    values = re.search(r"= (\d+), (\d+), (\d+), (\d+)", _run(display, "xprop", "-root", "_NET_WORKAREA"))
    return tuple(int(v) for v in values.groups()) if values else None


def maximized(display, window):
    return "_NET_WM_STATE_MAXIMIZED_HORZ" in _run(display, "xprop", "-id", hex(window), "_NET_WM_STATE")


def move(display, window, x, y):
    _run(display, "wmctrl", "-i", "-r", hex(window), "-e", f"0,{x},{y},-1,-1")


def maximize(display, window):
    _run(display, "wmctrl", "-i", "-r", hex(window), "-b", "add,maximized_vert,maximized_horz")


def unmaximize(display, window):
    _run(display, "wmctrl", "-i", "-r", hex(window), "-b", "remove,maximized_vert,maximized_horz")


def minimize(display, window):
    _run(display, "xdotool", "windowminimize", str(window))
