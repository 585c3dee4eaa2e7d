"""The program's tray icon as a desktop's tray host sees it on the session bus.

The test's StatusNotifierWatcher (desktop_bus.py) records the item that the program registers;
the item names its menu, which is exported with the com.canonical.dbusmenu interface. Reading
that menu's layout gives the entries with their labels, enabled flags and separators; sending
it a "clicked" event activates an entry as a click in a real tray would. The icon's image is a
PNG file that the host reads by path, kept among the program's runtime files.
"""

from dataclasses import dataclass
from pathlib import Path

import dbus

from harness.sandbox import IDENTIFIER

DBUSMENU = "com.canonical.dbusmenu"
ITEM = "org.kde.StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"


@dataclass
class Entry:
    id: int
    label: str | None
    enabled: bool
    separator: bool
    visible: bool

    def shown(self):
        """The entry as a person reads it: "---" for a separator, the label (greyed) otherwise."""
        if self.separator:
            return "---"
        return self.label if self.enabled else f"({self.label})"


class TrayIcon:
    def __init__(self, bus_name, item_path):
        self._bus = dbus.SessionBus()
        self._bus_name = bus_name
        item = self._bus.get_object(bus_name, item_path)
        self.properties = {str(k): v for k, v in item.GetAll(ITEM, dbus_interface=PROPERTIES).items()}
        self._menu = self._bus.get_object(bus_name, self.properties["Menu"])

    def entries(self):
        _, layout = self._menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=DBUSMENU)
        out = []
        for child in layout[2]:
            entry_id, props = int(child[0]), child[1]
            out.append(Entry(
                id=entry_id,
                label=str(props["label"]) if "label" in props else None,
                enabled=bool(props.get("enabled", True)),
                separator=str(props.get("type", "standard")) == "separator",
                visible=bool(props.get("visible", True)),
            ))
        return out

    def shown(self):
        return [entry.shown() for entry in self.entries() if entry.visible]

    def click(self, label):
        """Activates the entry with this label; False when there is none."""
        for entry in self.entries():
            if entry.label == label:
                # As a tray host does, without waiting: the item may end the program.
                self._menu.Event(entry.id, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0),
                                 dbus_interface=DBUSMENU, ignore_reply=True)
                return True
        return False


def tray_images(box):
    """The tray image files in the sandbox, as paths relative to its root."""
    return sorted(str(path.relative_to(box.root)) for path in Path(box.root).rglob("*-tray-*.png"))


def tray_image_of(box, pid):
    """Where the program with this process id keeps its tray image, relative to the sandbox."""
    return str((box.runtime / f"trellis-{IDENTIFIER}-tray-{pid}-halvoran-tray.png").relative_to(box.root))
