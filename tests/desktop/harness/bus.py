"""A test's own client on the session's bus: method calls and property reads on the program's
objects, and a record of the signals the test listens for (received on a thread of its own)."""

import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


class BusClient:
    def __init__(self, address):
        self._lock = threading.Lock()
        self._signals = []
        self._context = GLib.MainContext.new()
        self._loop = GLib.MainLoop.new(self._context, False)
        self._ready = threading.Event()
        self._error = None
        self.connection = None
        self._thread = threading.Thread(target=self._run, args=(address,), name="bus-client", daemon=True)
        self._thread.start()
        if not self._ready.wait(20) or self._error:
            raise RuntimeError(f"cannot reach the test bus: {self._error}")

    def _run(self, address):
        self._context.push_thread_default()
        try:
            flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                     Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
            self.connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        except GLib.Error as error:
            self._error = error.message
            self._ready.set()
            return
        self._ready.set()
        self._loop.run()
        self._context.pop_thread_default()

    def _in_loop(self, fn):
        done = threading.Event()
        out = {}

        def run(*_):
            out["value"] = fn()
            done.set()
            return False

        source = GLib.idle_source_new()
        source.set_callback(run)
        source.attach(self._context)
        done.wait(10)
        return out.get("value")

    # --- signals ------------------------------------------------------------------------
    def listen(self, interface, member, path=None):
        """Records every `member` signal of `interface` from now on."""
        def on_signal(_connection, sender, obj_path, iface, name, params, *_):
            with self._lock:
                self._signals.append({"sender": sender, "path": obj_path, "interface": iface, "member": name,
                                      "args": params.unpack(), "time": time.monotonic()})

        return self._in_loop(lambda: self.connection.signal_subscribe(
            None, interface, member, path, None, Gio.DBusSignalFlags.NONE, on_signal))

    def signals(self, member=None):
        with self._lock:
            return [s for s in self._signals if member is None or s["member"] == member]

    # --- calls --------------------------------------------------------------------------
    def call(self, name, path, interface, method, args=None, signature=None, timeout_ms=5000):
        """The unpacked reply of a method call; raises GLib.Error on a D-Bus error."""
        params = GLib.Variant(signature, args) if signature else None
        reply = self.connection.call_sync(name, path, interface, method, params, None,
                                          Gio.DBusCallFlags.NONE, timeout_ms, None)
        return reply.unpack() if reply is not None else None

    def get_property(self, name, path, interface, prop):
        return self.call(name, path, "org.freedesktop.DBus.Properties", "Get", (interface, prop), "(ss)")[0]

    def name_owner(self, name):
        try:
            return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetNameOwner", (name,), "(s)")[0]
        except GLib.Error:
            return None

    def close(self):
        if self.connection is not None:
            self._in_loop(lambda: self.connection.close_sync(None))
        self._loop.quit()
        self._thread.join(5)
