#!/usr/bin/python3
"""Stand-ins for the desktop's D-Bus services, run as a separate process on the test bus:

  dbus_services.py notifications LOG   org.freedesktop.Notifications; records every Notify call
  dbus_services.py watcher LOG         org.kde.StatusNotifierWatcher; records registrations
  dbus_services.py portal LOG          org.freedesktop.portal.Desktop with GlobalShortcuts; records
                                       sessions, bindings and closes
  dbus_services.py hung-notifications LOG
                                       org.freedesktop.Notifications that records every call and
                                       answers none (a server that hangs)

Each call is written to LOG as one JSON line. Prints "ready" once the name is owned.
The portal stand-in answers every request with the Request pattern (Response on the request
object) and also serves org.zelk.Test.Press(s id), Release(s id) (Activated/Deactivated for the
open sessions that bound id) and Answer(s trigger, u response, b assign) (how it answers a
binding with that preferred trigger: a response code, and whether the shortcut is assigned).
The notification stand-in also serves org.zelk.Test.EmitActionInvoked(u id, s key) and
EmitClosed(u id, u reason) on its object, so a test can play a click on a notification.
"""

import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

# Run as a script: the shared kit is found from here.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
from desktop_kit import bus  # noqa: E402

NOTIFICATIONS_XML = bus.node(bus.NOTIFICATIONS_INTERFACE, """
  <interface name="org.zelk.Test">
    <method name="EmitActionInvoked"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
    <method name="EmitClosed"><arg type="u" direction="in"/><arg type="u" direction="in"/></method>
  </interface>
""")

WATCHER_XML = bus.node(bus.WATCHER_INTERFACE)

PORTAL_XML = bus.node(bus.PORTAL_GLOBAL_SHORTCUTS_INTERFACE, bus.PORTAL_REGISTRY_INTERFACE, """
  <interface name="org.zelk.Test">
    <method name="Press"><arg type="s" direction="in"/></method>
    <method name="Release"><arg type="s" direction="in"/></method>
    <method name="Answer">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="b" direction="in"/>
    </method>
  </interface>
""")
REQUEST_XML = bus.node(bus.PORTAL_REQUEST_INTERFACE)
SESSION_XML = bus.node(bus.PORTAL_SESSION_INTERFACE)


def plain(value):
    """A GVariant's value as JSON-friendly data (byte arrays by length)."""
    if isinstance(value, GLib.Variant):
        if value.get_type_string() == "ay":
            return {"bytes": len(value.get_data_as_bytes().get_data() or b"")}
        value = value.unpack()
    if isinstance(value, (bytes, bytearray)):
        return {"bytes": len(value)}
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


class Recorder:
    def __init__(self, path):
        self.path = path

    def write(self, record):
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record, ensure_ascii=False) + "\n")
            f.flush()


class NotificationServer:
    path = "/org/freedesktop/Notifications"

    def __init__(self, log):
        self.log = log
        self.next_id = 1
        self.connection = None

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "actions", "body-markup"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("zelk-test", "zelk", "1", "1.2")))
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, _hints, timeout = params.unpack()
            hints = params.get_child_value(6)
            notification_id = replaces if replaces else self.next_id
            if not replaces:
                self.next_id += 1
            self.log.write({
                "method": "Notify", "sender": sender, "id": notification_id,
                "app_name": app, "replaces_id": replaces, "app_icon": icon, "summary": summary,
                "body": body, "actions": list(actions),
                "hints": {hints.get_child_value(i).get_child_value(0).get_string():
                          plain(hints.get_child_value(i).get_child_value(1).get_variant())
                          for i in range(hints.n_children())},
                "expire_timeout": timeout,
            })
            invocation.return_value(GLib.Variant("(u)", (notification_id,)))
        elif method == "CloseNotification":
            (notification_id,) = params.unpack()
            self.log.write({"method": "CloseNotification", "sender": sender, "id": notification_id})
            invocation.return_value(None)
            connection.emit_signal(None, self.path, "org.freedesktop.Notifications",
                                   "NotificationClosed", GLib.Variant("(uu)", (notification_id, 3)))
        elif method == "EmitActionInvoked":
            connection.emit_signal(None, self.path, "org.freedesktop.Notifications",
                                   "ActionInvoked", params)
            invocation.return_value(None)
        elif method == "EmitClosed":
            connection.emit_signal(None, self.path, "org.freedesktop.Notifications",
                                   "NotificationClosed", params)
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def register(self, connection):
        node = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML)
        for interface in node.interfaces:
            connection.register_object(self.path, interface, self.on_call, None, None)


class HungNotificationServer:
    path = "/org/freedesktop/Notifications"

    def __init__(self, log):
        self.log = log
        self.unanswered = []  # kept, so that GLib does not answer them when they are dropped

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        self.log.write({"method": method, "sender": sender, "unanswered": True})
        self.unanswered.append(invocation)

    def register(self, connection):
        node = Gio.DBusNodeInfo.new_for_xml(bus.node(bus.NOTIFICATIONS_INTERFACE))
        connection.register_object(self.path, node.interfaces[0], self.on_call, None, None)


class Watcher:
    path = "/StatusNotifierWatcher"
    interface = "org.kde.StatusNotifierWatcher"

    def __init__(self, log):
        self.log = log
        self.items = []

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        (argument,) = params.unpack()
        self.log.write({"method": method, "sender": sender, "argument": argument})
        if method == "RegisterStatusNotifierItem":
            # An object path means "this path on the caller's connection".
            item = sender + argument if argument.startswith("/") else argument
            if item not in self.items:
                self.items.append(item)
            invocation.return_value(None)
            connection.emit_signal(None, self.path, self.interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (item,)))
        else:
            invocation.return_value(None)

    def on_get(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def register(self, connection):
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        connection.register_object(self.path, node.interfaces[0], self.on_call, self.on_get, None)


class Portal:
    """The desktop portal's GlobalShortcuts as a desktop that asks nobody: every binding is
    granted with the preferred trigger, unless Answer() said otherwise for that trigger."""
    path = bus.PORTAL_PATH
    interface = "org.freedesktop.portal.GlobalShortcuts"

    def __init__(self, log):
        self.log = log
        self.connection = None
        self.sessions = {}   # path -> {"owner", "shortcuts": {id: trigger}, "registration"}
        self.requests = {}   # path -> registration id
        self.answers = {}    # preferred trigger -> (response, assign)
        self.clock = 0

    @staticmethod
    def _object_path(kind, sender, token):
        return f"{bus.PORTAL_PATH}/{kind}/{sender.lstrip(':').replace('.', '_')}/{token}"

    def _request(self, sender, options, response, results):
        """Answers with a request object now and its Response right after the reply."""
        token = options.get("handle_token") or f"t{len(self.requests) + 1}"
        path = self._object_path("request", sender, token)
        node = Gio.DBusNodeInfo.new_for_xml(REQUEST_XML)

        def on_request_call(connection, caller, obj, iface, method, params, invocation):
            self.log.write({"method": "Request.Close", "sender": caller, "path": obj})
            invocation.return_value(None)

        self.requests[path] = self.connection.register_object(path, node.interfaces[0], on_request_call, None, None)

        def respond():
            self.connection.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                                        GLib.Variant("(ua{sv})", (response, results)))
            self.connection.unregister_object(self.requests.pop(path))
            return False

        GLib.idle_add(respond)
        return path

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        if interface == "org.freedesktop.host.portal.Registry":
            app_id, _options = params.unpack()
            self.log.write({"method": "Register", "sender": sender, "app_id": app_id})
            invocation.return_value(None)
        elif method == "CreateSession":
            (options,) = params.unpack()
            self.log.write({"method": "CreateSession", "sender": sender, "options": plain(options)})
            session = self._object_path("session", sender, options.get("session_handle_token", "s"))
            node = Gio.DBusNodeInfo.new_for_xml(SESSION_XML)
            registration = connection.register_object(
                session, node.interfaces[0],
                lambda c, caller, obj, i, m, p, inv: self.close_session(caller, obj, inv), None, None)
            self.sessions[session] = {"owner": sender, "shortcuts": {}, "registration": registration}
            request = self._request(sender, options, 0, {"session_handle": GLib.Variant("s", session)})
            invocation.return_value(GLib.Variant("(o)", (request,)))
        elif method == "BindShortcuts":
            session, shortcuts, parent, options = params.unpack()
            self.log.write({"method": "BindShortcuts", "sender": sender, "session": session,
                            "shortcuts": plain(shortcuts), "parent_window": parent})
            entry = self.sessions.get(session)
            response, granted = 0, []
            for shortcut_id, properties in shortcuts:
                trigger = properties.get("preferred_trigger", "")
                code, assign = self.answers.get(trigger, (0, True))
                response = max(response, code)
                if assign:
                    granted.append((shortcut_id, {"description": GLib.Variant("s", properties.get("description", "")),
                                                  "trigger_description": GLib.Variant("s", trigger)}))
            if entry is None or entry["owner"] != sender:
                response, granted = 2, []
            if response == 0 and entry is not None:
                entry["shortcuts"] = {shortcut_id: True for shortcut_id, _ in granted}
            results = {"shortcuts": GLib.Variant("a(sa{sv})", granted)} if response == 0 else {}
            request = self._request(sender, options, response, results)
            invocation.return_value(GLib.Variant("(o)", (request,)))
        elif method in ("Press", "Release"):
            (shortcut_id,) = params.unpack()
            self.clock += 10
            signal = "Activated" if method == "Press" else "Deactivated"
            for session, entry in self.sessions.items():
                if shortcut_id in entry["shortcuts"]:
                    connection.emit_signal(entry["owner"], self.path, self.interface, signal,
                                           GLib.Variant("(osta{sv})", (session, shortcut_id, self.clock, {})))
            invocation.return_value(None)
        elif method == "Answer":
            trigger, response, assign = params.unpack()
            self.answers[trigger] = (response, assign)
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def close_session(self, sender, session, invocation):
        entry = self.sessions.pop(session, None)
        self.log.write({"method": "Session.Close", "sender": sender, "session": session,
                        "known": entry is not None})
        invocation.return_value(None)
        if entry is not None:
            GLib.idle_add(lambda: (self.connection.unregister_object(entry["registration"]), False)[1])

    def on_get(self, connection, sender, path, interface, name):
        if name == "version":
            return GLib.Variant("u", 1)
        return None

    def register(self, connection):
        self.connection = connection
        node = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML)
        for interface in node.interfaces:
            connection.register_object(self.path, interface, self.on_call, self.on_get, None)


NETWORK_XML = """<node>
  <interface name="org.freedesktop.NetworkManager">
    <property name="State" type="u" access="read"/>
    <property name="Connectivity" type="u" access="read"/>
    <property name="Metered" type="u" access="read"/>
  </interface>
  <interface name="org.zelk.Test">
    <method name="SetState"><arg type="u" direction="in"/><arg type="u" direction="in"/></method>
  </interface>
</node>"""


class NetworkManager:
    """What GIO's network monitor reads of NetworkManager: the state and the connectivity.
    org.zelk.Test.SetState(u state, u connectivity) changes both (70, 4: online; 20, 1: none)."""

    path = "/org/freedesktop/NetworkManager"
    interface = "org.freedesktop.NetworkManager"

    def __init__(self, log):
        self.log = log
        self.values = {"State": 20, "Connectivity": 1, "Metered": 4}

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        if method != "SetState":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
            return
        state, connectivity = params.unpack()
        self.values.update(State=state, Connectivity=connectivity)
        self.log.write({"method": "SetState", "state": state, "connectivity": connectivity})
        changed = {k: GLib.Variant("u", self.values[k]) for k in ("State", "Connectivity")}
        connection.emit_signal(None, self.path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                               GLib.Variant("(sa{sv}as)", (self.interface, changed, [])))
        invocation.return_value(None)

    def on_get(self, connection, sender, path, interface, name):
        return GLib.Variant("u", self.values[name]) if name in self.values else None

    def register(self, connection):
        node = Gio.DBusNodeInfo.new_for_xml(NETWORK_XML)
        for interface in node.interfaces:
            connection.register_object(self.path, interface, self.on_call, self.on_get, None)


def main():
    services = {"notifications": (NotificationServer, "org.freedesktop.Notifications"),
                "watcher": (Watcher, "org.kde.StatusNotifierWatcher"),
                "portal": (Portal, bus.PORTAL_NAME),
                "hung-notifications": (HungNotificationServer, "org.freedesktop.Notifications"),
                "network": (NetworkManager, "org.freedesktop.NetworkManager")}
    if len(sys.argv) != 3 or sys.argv[1] not in services:
        sys.exit(__doc__)
    kind, log_path = sys.argv[1], sys.argv[2]
    log = Recorder(log_path)
    make, name = services[kind]
    service = make(log)
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    service.register(connection)
    if kind == "watcher":
        # A host too, as a real tray would have: items check for one.
        Gio.bus_own_name_on_connection(connection, f"org.kde.StatusNotifierHost-{os.getpid()}",
                                       Gio.BusNameOwnerFlags.NONE, None, None)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("name lost", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, lambda: (loop.quit(), False)[1])
    loop.run()


if __name__ == "__main__":
    main()
