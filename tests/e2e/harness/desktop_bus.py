"""The desktop's side of the test session bus, as a process of its own.

Owns org.freedesktop.Notifications (Notify, GetCapabilities, GetServerInformation,
CloseNotification) and org.kde.StatusNotifierWatcher (a tray host, so the program's tray icon
exports its menu on the bus). The host reads each item as the watcher announces it, as real
hosts do: an item whose object answers is drawn ("tray_item"); one whose object does not answer
is dropped ("tray_item_dropped") and not asked again until it is registered anew, while the
watcher goes on listing it (waybar and lxqt-panel behave so). Every notification (with its
application name, icon and hints) and every drawn or dropped tray item is appended as one JSON
line to the record file. Runs until it gets SIGTERM.

Usage: desktop_bus.py RECORD_FILE [--tray-host now|on-sigusr1|never]
  now (the default): the tray host is there from the start;
  on-sigusr1: it comes up when the process gets SIGUSR1, as a panel that starts late;
  never: a desktop without a tray host.
"""

import argparse
import json
import os
import signal
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NOTIFICATIONS = "org.freedesktop.Notifications"
WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"


class Record:
    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8")

    def add(self, **entry):
        self._file.write(json.dumps(entry, ensure_ascii=False) + "\n")
        self._file.flush()


class Notifications(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self._record = record
        self._next_id = 0

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self._next_id += 1
        self._record.add(kind="notification", id=self._next_id, app_name=str(app_name), app_icon=str(app_icon),
                         title=str(summary), body=str(body), hints={str(k): str(v) for k, v in hints.items()})
        return dbus.UInt32(self._next_id)

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return dbus.Array(["body"], signature="s")

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("halvoran-e2e", "halvoran", "1.0", "1.2")

    @dbus.service.method(NOTIFICATIONS, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass


class Watcher(dbus.service.Object):
    """The StatusNotifierWatcher of a desktop that shows tray icons."""

    def __init__(self, bus, record):
        super().__init__(bus, "/StatusNotifierWatcher")
        self._bus = bus
        self._record = record
        self._items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def RegisterStatusNotifierItem(self, service, sender=None, reply=None, error=None):
        # An item names either its object path (on the caller's connection) or a bus name.
        if service.startswith("/"):
            bus_name, path = sender, service
        else:
            bus_name, path = service, "/StatusNotifierItem"
        item = f"{bus_name}{path}"
        if item not in self._items:
            self._items.append(item)
        # The item hears of its registration before the test reads it from the record.
        reply()
        self.StatusNotifierItemRegistered(item)
        self._bus.flush()
        self._host_reads(str(bus_name), str(path))

    def _host_reads(self, bus_name, path):
        def drawn(_properties):
            self._record.add(kind="tray_item", bus_name=bus_name, path=path)

        def dropped(error):
            self._record.add(kind="tray_item_dropped", bus_name=bus_name, path=path,
                             error=str(error.get_dbus_name()))

        item = self._bus.get_object(bus_name, path, introspect=False)
        item.GetAll(ITEM, dbus_interface=PROPERTIES, reply_handler=drawn, error_handler=dropped)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self._items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self._properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self._properties() if interface == WATCHER else {}, signature="sv")


class DesktopBus:
    """Both services and their well-known names, kept for as long as it serves."""

    def __init__(self, bus, record, tray_host):
        self._bus = bus
        self._watcher_name = None
        # Ready for the signal before the names show that the service is up.
        if tray_host == "on-sigusr1":
            GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, self._own_watcher)
        self._served = [Notifications(bus, record), Watcher(bus, record),
                        dbus.service.BusName(NOTIFICATIONS, bus)]
        if tray_host == "now":
            self._own_watcher()

    def _own_watcher(self):
        if self._watcher_name is None:
            self._watcher_name = dbus.service.BusName(WATCHER, self._bus)
        return GLib.SOURCE_CONTINUE

    def serve(self):
        loop = GLib.MainLoop()
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
        loop.run()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--tray-host", choices=("now", "on-sigusr1", "never"), default="now")
    options = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    DesktopBus(dbus.SessionBus(), Record(options.record), options.tray_host).serve()
    # The names go with the process; releasing them one by one could meet a bus already gone.
    os._exit(0)


if __name__ == "__main__":
    main()
