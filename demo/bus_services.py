#!/usr/bin/python3
"""The desktop services a private demo desktop lacks, on its session bus, in one process:

  org.freedesktop.Notifications   shows nothing; prints each notification as one line, and
                                  with --click plays a click on its default action a second later
  org.kde.StatusNotifierWatcher   a tray host that accepts the program's tray icon

Prints "ready" once both names are owned; ends on SIGTERM.

  bus_services.py [--click]
"""

import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

# Run as a script: the shared kit is found from here.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from desktop_kit import bus  # noqa: E402

NOTIFICATIONS_XML = bus.node(bus.NOTIFICATIONS_INTERFACE)
WATCHER_XML = bus.node(bus.WATCHER_INTERFACE)


def say(text):
    print(text, flush=True)


class Services:
    def __init__(self, connection, click):
        self.connection = connection
        self.click = click
        self.next_id = 1
        self.items = []

    def notifications_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("zelk-demo", "zelk", "1", "1.2")))
        elif method == "Notify":
            _app, replaces, _icon, summary, body, actions, _hints, _timeout = params.unpack()
            notification_id = replaces or self.next_id
            if not replaces:
                self.next_id += 1
            say(f"notification #{notification_id}: {summary} — {body}")
            invocation.return_value(GLib.Variant("(u)", (notification_id,)))
            keys = actions[0::2]
            if self.click and "default" in keys:
                GLib.timeout_add(1000, self.play_click, notification_id)
        elif method == "CloseNotification":
            (notification_id,) = params.unpack()
            invocation.return_value(None)
            self.closed(notification_id, 3)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def play_click(self, notification_id):
        say(f"notification #{notification_id}: clicked")
        self.connection.emit_signal(None, bus.NOTIFICATIONS_PATH, bus.NOTIFICATIONS_IFACE, "ActionInvoked",
                                    GLib.Variant("(us)", (notification_id, "default")))
        self.closed(notification_id, 2)
        return False

    def closed(self, notification_id, reason):
        self.connection.emit_signal(None, bus.NOTIFICATIONS_PATH, bus.NOTIFICATIONS_IFACE, "NotificationClosed",
                                    GLib.Variant("(uu)", (notification_id, reason)))

    def watcher_call(self, connection, sender, path, interface, method, params, invocation):
        (argument,) = params.unpack()
        if method == "RegisterStatusNotifierItem":
            item = sender + argument if argument.startswith("/") else argument
            if item not in self.items:
                self.items.append(item)
                say("tray: the program's icon is in the tray")
            invocation.return_value(None)
            connection.emit_signal(None, bus.WATCHER_PATH, bus.WATCHER_IFACE, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item,)))
        else:
            invocation.return_value(None)

    def watcher_get(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


def main():
    click = sys.argv[1:] == ["--click"]
    if sys.argv[1:] not in ([], ["--click"]):
        sys.exit(__doc__)
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    services = Services(connection, click)
    connection.register_object(bus.NOTIFICATIONS_PATH, Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces[0],
                               services.notifications_call, None, None)
    connection.register_object(bus.WATCHER_PATH, Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0],
                               services.watcher_call, services.watcher_get, None)

    names = [bus.NOTIFICATIONS_NAME, bus.WATCHER_NAME, "org.kde.StatusNotifierHost-demo"]
    owned = set()

    def acquired(_connection, name):
        owned.add(name)
        if len(owned) == len(names):
            say("ready")

    def lost(_connection, name):
        print(f"bus_services: lost the name {name}", file=sys.stderr, flush=True)
        loop.quit()

    for name in names:
        Gio.bus_own_name_on_connection(connection, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, lambda: (loop.quit(), False)[1])
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 2, lambda: (loop.quit(), False)[1])
    loop.run()


if __name__ == "__main__":
    main()
