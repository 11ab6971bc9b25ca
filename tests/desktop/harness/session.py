"""A private desktop for one test: its own Xvfb (display number chosen by the server), openbox,
a D-Bus session bus without service activation, temporary HOME and XDG folders, a recording
"system browser" registered as the default handler for the schemes the program hands out, and
optional notification-server, tray-watcher and desktop-portal stand-ins. Everything started is stopped by
`close`, also after a failure."""

import json
import os
import select
import shutil
import subprocess
import tempfile
import time

from desktop_kit.bus import BUS_CONFIG

from .procs import Proc, wait_for
from .x11 import X11

HERE = os.path.dirname(os.path.abspath(__file__))

# Schemes whose default handler is the recording browser: those the program hands out, and
# those it must never hand out (a call for one of them is then seen too).
BROWSER_SCHEMES = ("http", "https", "mailto", "tel", "data", "blob", "about", "javascript",
                   "ftp", "ws", "wss", "file")



class Session:
    live = []  # open sessions, for screenshots when a test fails

    def __init__(self, name, artifacts, base_dir=None, screen="1280x1024", wm="openbox"):
        """`wm`: "openbox", or "xfwm4" (XFCE's, which keeps a window larger than the screen as
        it is, where openbox shrinks it)."""
        self.name = name
        self.screen = screen
        self.wm = wm
        self.artifacts = artifacts
        self.root = tempfile.mkdtemp(prefix=f"zelk-{name}-", dir=base_dir)
        self.logs = os.path.join(self.root, "logs")
        os.makedirs(self.logs)
        self.procs = []
        self.display = None
        self.bus_address = None
        self.system_bus_address = None
        self.env = None
        self.x = None
        self.notifications_log = os.path.join(self.root, "notifications.jsonl")
        self.watcher_log = os.path.join(self.root, "watcher.jsonl")
        self.portal_log = os.path.join(self.root, "portal.jsonl")
        self.browser_log = os.path.join(self.root, "browser.log")
        self._services = {}

    # --- folders ------------------------------------------------------------------------
    def path(self, *parts):
        return os.path.join(self.root, *parts)

    @property
    def home(self):
        return self.path("home")

    @property
    def config_home(self):
        return self.path("home", ".config")

    @property
    def runtime_dir(self):
        return self.path("runtime")

    @property
    def state_file(self):
        return os.path.join(self.config_home, "com.pomet.desktop", ".window-state.json")

    def _make_folders(self):
        for d in ("home", "home/.config", "home/.local/share/applications", "home/.cache",
                  "home/.local/state", "runtime", "config-dirs", "data-dirs"):
            os.makedirs(self.path(d), exist_ok=True)
        os.chmod(self.runtime_dir, 0o700)
        # The system's data folders without its applications, so no installed program
        # answers for a scheme.
        for entry in os.listdir("/usr/share"):
            if entry != "applications":
                os.symlink(os.path.join("/usr/share", entry), self.path("data-dirs", entry))
        self._make_browser()

    def _make_browser(self):
        recorder = self.path("browser.sh")
        with open(recorder, "w") as f:
            f.write("#!/bin/sh\n# The test system browser: records the address it was asked to open.\n"
                    f"printf '%s\\n' \"$1\" >> '{self.browser_log}'\n")
        os.chmod(recorder, 0o755)
        types = [f"x-scheme-handler/{s}" for s in BROWSER_SCHEMES]
        apps = self.path("home/.local/share/applications")
        with open(os.path.join(apps, "zelk-test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\n"
                    f"Exec={recorder} %u\nNoDisplay=true\nMimeType={';'.join(types)};\n")
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for t in types:
                f.write(f"{t}=zelk-test-browser.desktop\n")
            f.write("\n[Added Associations]\n")
            for t in types:
                f.write(f"{t}=zelk-test-browser.desktop;\n")

    # --- processes ----------------------------------------------------------------------
    def start(self):
        Session.live.append(self)
        try:
            self._make_folders()
            self._start_xvfb()
            self._start_bus()
            self.env = self._program_env()
            self.x = X11(self.env)
            if self.wm == "xfwm4":
                self._start_xfwm4()
            else:
                self._start_openbox()
        except BaseException:
            self.close()
            raise
        return self

    def spawn(self, name, argv, env=None, **kw):
        proc = Proc(name, argv, env if env is not None else self.env, self.logs, **kw)
        self.procs.append(proc)
        return proc

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        try:
            proc = self.spawn("xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.screen}x24",
                                       "-nolisten", "tcp", "-noreset"],
                              env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")}, pass_fds=(write_fd,))
            os.close(write_fd)
            write_fd = -1
            text = b""
            deadline = time.monotonic() + 20
            while not text.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not proc.running():
                    raise RuntimeError("Xvfb did not start: " + proc.stderr_text()[-500:])
                ready, _, _ = select.select([read_fd], [], [], left)
                if ready:
                    chunk = os.read(read_fd, 64)
                    if not chunk:
                        raise RuntimeError("Xvfb closed its display pipe: " + proc.stderr_text()[-500:])
                    text += chunk
            self.display = ":" + text.decode().strip()
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)

    def _start_bus(self):
        self.bus_address = self._start_daemon("bus")

    def _start_daemon(self, name):
        os.makedirs(self.path(name))
        config = self.path(f"{name}.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=self.path(name)))
        read_fd, write_fd = os.pipe()
        proc = self.spawn("dbus" if name == "bus" else f"dbus-{name}", ["dbus-daemon", "--config-file", config, "--nofork",
                                   "--print-address", str(write_fd)],
                          env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")}, pass_fds=(write_fd,))
        os.close(write_fd)
        try:
            text = b""
            deadline = time.monotonic() + 20
            while not text.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not proc.running():
                    raise RuntimeError("dbus-daemon did not start: " + proc.stderr_text()[-500:])
                ready, _, _ = select.select([read_fd], [], [], left)
                if ready:
                    chunk = os.read(read_fd, 512)
                    if not chunk:
                        raise RuntimeError("dbus-daemon closed its address pipe")
                    text += chunk
            return text.decode().strip()
        finally:
            os.close(read_fd)

    def _program_env(self):
        return {
            "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "LANG": "C.UTF-8",
            "HOME": self.home,
            "USER": "root",
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_DATA_HOME": self.path("home/.local/share"),
            "XDG_CACHE_HOME": self.path("home/.cache"),
            "XDG_STATE_HOME": self.path("home/.local/state"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_DATA_DIRS": self.path("data-dirs"),
            "XDG_CONFIG_DIRS": self.path("config-dirs"),
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
            "GIO_USE_VFS": "local",
            "LIBGL_ALWAYS_SOFTWARE": "1",
        }

    def _start_openbox(self):
        env = dict(self.env)
        # openbox reads its stock configuration (with the Alt+F4 binding) from /etc/xdg.
        env["XDG_CONFIG_DIRS"] = "/etc/xdg"
        env["XDG_CONFIG_HOME"] = self.path("openbox-config")
        env["XDG_DATA_DIRS"] = "/usr/share"
        self.spawn("openbox", ["openbox", "--sm-disable"], env=env)
        wait_for(self.x.wm_running, 20, "openbox to manage the display")

    def _start_xfwm4(self):
        env = dict(self.env)
        env["XDG_CONFIG_DIRS"] = "/etc/xdg"
        env["XDG_CONFIG_HOME"] = self.path("xfwm4-config")
        # Its settings daemon, on the session's bus (which starts no services itself).
        self.spawn("xfconfd", ["/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"], env=env)
        self.spawn("xfwm4", ["xfwm4", "--compositor=off", "--sm-client-disable"], env=env)
        wait_for(self.x.wm_running, 20, "xfwm4 to manage the display")

    def start_system_bus(self):
        """A private system bus (for NetworkManager's stand-in); the programs started after it
        use it. Its address is also in `system_bus_address`."""
        self.system_bus_address = self._start_daemon("system-bus")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus_address
        return self.system_bus_address

    def start_service(self, kind):
        """Starts the "notifications", "hung-notifications", "watcher" or "portal" stand-in and
        waits until it owns its name; "network" (NetworkManager) goes on the private system bus."""
        log = {"notifications": self.notifications_log, "hung-notifications": self.notifications_log,
               "watcher": self.watcher_log, "portal": self.portal_log,
               "network": self.path("network.jsonl")}[kind]
        env = dict(self.env)
        if kind == "network":
            env["DBUS_SESSION_BUS_ADDRESS"] = self.system_bus_address
        proc = self.spawn(kind, ["/usr/bin/python3", os.path.join(HERE, "dbus_services.py"), kind, log],
                          env=env, stdout=subprocess.PIPE)
        ready, _, _ = select.select([proc.popen.stdout], [], [], 20)
        line = proc.popen.stdout.readline() if ready else b""
        if line.strip() != b"ready":
            raise RuntimeError(f"the {kind} stand-in did not start: {proc.stderr_text()[-800:]}")
        self._services[kind] = proc
        return proc

    def stop_service(self, kind):
        proc = self._services.pop(kind, None)
        if proc is not None:
            proc.stop()

    # --- what the stand-ins saw ---------------------------------------------------------
    def notifications(self):
        return [r for r in _read_jsonl(self.notifications_log) if r.get("method") == "Notify"]

    def notification_server_calls(self):
        """Every call the notification stand-in saw, of any method."""
        return _read_jsonl(self.notifications_log)

    def watcher_calls(self):
        return _read_jsonl(self.watcher_log)

    def portal_calls(self):
        return _read_jsonl(self.portal_log)

    def bus_call(self, destination, path, method, *args):
        """Calls `method` (interface.Method) on the session bus; args are GVariant texts."""
        self.x._run("gdbus", "call", "--session", "--dest", destination, "--object-path", path,
                    "--method", method, *args, check=True)

    def bus_call_on(self, address, destination, path, method, *args):
        """The same on the bus at `address`."""
        self.x._run("gdbus", "call", "--address", address, "--dest", destination, "--object-path", path,
                    "--method", method, *args, check=True)

    def browser_urls(self):
        try:
            with open(self.browser_log, encoding="utf-8") as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def read_state_file(self):
        with open(self.state_file, encoding="utf-8") as f:
            return f.read()

    def write_state_file(self, content):
        os.makedirs(os.path.dirname(self.state_file), exist_ok=True)
        with open(self.state_file, "w", encoding="utf-8") as f:
            f.write(content if isinstance(content, str) else json.dumps(content, indent=2))

    # --- failure evidence and teardown --------------------------------------------------
    def save_evidence(self, label):
        os.makedirs(self.artifacts, exist_ok=True)
        safe = "".join(c if c.isalnum() or c in "-_." else "_" for c in label)
        if self.x is not None and any(p.name == "xvfb" and p.running() for p in self.procs):
            self.x.screenshot(os.path.join(self.artifacts, f"{safe}.png"))
        for name in os.listdir(self.logs):
            if os.path.getsize(os.path.join(self.logs, name)):
                shutil.copy(os.path.join(self.logs, name), os.path.join(self.artifacts, f"{safe}.{name}"))

    def close(self):
        # Programs first, the display and the bus last.
        order = {"xvfb": 2, "dbus": 1, "dbus-system-bus": 1}
        for proc in sorted(self.procs, key=lambda p: order.get(p.name, 0)):
            proc.stop()
        self.procs.clear()
        if self in Session.live:
            Session.live.remove(self)
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None and not issubclass(exc_type, GeneratorExit):
            try:
                self.save_evidence(f"{self.name}-setup")
            except Exception:  # evidence is best effort
                pass
        self.close()


def _read_jsonl(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []
