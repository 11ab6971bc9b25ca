"""A private desktop for the demo on a machine without a display: Xvfb (it picks its own display
number and tells it through -displayfd), a D-Bus session bus of its own (dbus-daemon
--print-address), openbox, and a temporary home. Every process runs in its own process group and
is stopped by its own id; `close` stops them all, also after a failure."""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

from desktop_kit.bus import BUS_CONFIG

SCREEN = "1024x960x24"



class Proc:
    def __init__(self, name, argv, env, logs, stdout=None, pass_fds=()):
        self.name = name
        self.log = os.path.join(logs, f"{name}.log")
        self._log = open(self.log, "ab")
        self.popen = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                      stdout=stdout if stdout is not None else self._log, stderr=self._log,
                                      start_new_session=True, pass_fds=pass_fds)

    def running(self):
        return self.popen.poll() is None

    def stop(self, timeout=10):
        """SIGTERM, then SIGKILL for what is left in its process group (the web engine's helpers)."""
        if self.running():
            self.popen.send_signal(signal.SIGTERM)
            try:
                self.popen.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(self.popen.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            self.popen.wait(5)
        except subprocess.TimeoutExpired:
            pass
        if self.popen.stdout is not None:
            self.popen.stdout.close()
        self._log.close()

    def log_text(self):
        try:
            with open(self.log, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""


def read_line(fd, proc, what, timeout=20):
    """One line that a starting process writes to `fd`."""
    text = b""
    deadline = time.monotonic() + timeout
    while not text.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not proc.running():
            raise RuntimeError(f"{what} did not start: {proc.log_text()[-600:]}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 512)
            if not chunk:
                raise RuntimeError(f"{what} ended before it was ready: {proc.log_text()[-600:]}")
            text += chunk
    return text.decode().strip()


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(0.1)


class Desktop:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="zelk-demo-")
        self.logs = os.path.join(self.root, "logs")
        os.makedirs(self.logs)
        self.procs = []
        self.env = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *_):
        self.close()

    def spawn(self, name, argv, env=None, **kw):
        proc = Proc(name, argv, self.env if env is None else env, self.logs, **kw)
        self.procs.append(proc)
        return proc

    def _start(self):
        base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
        home = os.path.join(self.root, "home")
        runtime = os.path.join(self.root, "runtime")
        for d in (home, runtime, os.path.join(home, ".config"), os.path.join(home, ".cache"),
                  os.path.join(home, ".local", "share")):
            os.makedirs(d, exist_ok=True)
        os.chmod(runtime, 0o700)

        read_fd, write_fd = os.pipe()
        try:
            xvfb = self.spawn("xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", SCREEN,
                                       "-nolisten", "tcp", "-noreset"], env=base, pass_fds=(write_fd,))
            os.close(write_fd)
            write_fd = -1
            display = ":" + read_line(read_fd, xvfb, "Xvfb")
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)

        bus_dir = os.path.join(self.root, "bus")
        os.makedirs(bus_dir)
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=bus_dir))
        read_fd, write_fd = os.pipe()
        try:
            bus = self.spawn("dbus", ["dbus-daemon", "--config-file", config, "--nofork", "--nopidfile",
                                      "--print-address", str(write_fd)], env=base, pass_fds=(write_fd,))
            os.close(write_fd)
            write_fd = -1
            bus_address = read_line(read_fd, bus, "dbus-daemon")
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)

        self.env = {
            **base,
            "HOME": home,
            "USER": os.environ.get("USER", "root"),
            "DISPLAY": display,
            "DBUS_SESSION_BUS_ADDRESS": bus_address,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_RUNTIME_DIR": runtime,
            # Software drawing: Xvfb has no GPU.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
            "GIO_USE_VFS": "local",
        }
        self.spawn("openbox", ["openbox", "--sm-disable"])
        wait_for(self._wm_running, 20, "openbox")

    def _x(self, *argv, timeout=15):
        return subprocess.run(list(argv), env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=timeout)

    def _wm_running(self):
        return "window id #" in self._x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout

    def start_services(self, click_notifications):
        """The notification server and tray host stand-ins; returns their output pipe."""
        argv = ["/usr/bin/python3", "-B", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                       "bus_services.py")]
        if click_notifications:
            argv.append("--click")
        proc = self.spawn("bus-services", argv, stdout=subprocess.PIPE)
        out = proc.popen.stdout
        ready, _, _ = select.select([out], [], [], 20)
        if not ready or out.readline().strip() != b"ready":
            raise RuntimeError("the desktop services did not start: " + proc.log_text()[-600:])
        return out

    def window(self, pid, title):
        """The id of a shown window of process `pid` with this exact title, or None."""
        found = self._x("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                        "--name", f"^{title}$").stdout.split()
        return int(found[0]) if found else None

    def click(self, window, x, y):
        done = self._x("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1")
        if done.returncode != 0:
            raise RuntimeError("xdotool could not click: " + done.stderr.strip())

    def screenshot(self, path):
        tmp = path + ".tmp.png"
        done = self._x("import", "-window", "root", tmp, timeout=60)
        if done.returncode != 0 or not os.path.isfile(tmp):
            raise RuntimeError("could not take the screenshot: " + done.stderr.strip())
        os.replace(tmp, path)

    def keep_logs(self, folder):
        """Copies every non-empty log to `folder` (kept after a failure)."""
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(self.logs):
            source = os.path.join(self.logs, name)
            if os.path.getsize(source):
                shutil.copy(source, os.path.join(folder, name))

    def close(self):
        order = {"xvfb": 2, "dbus": 1}  # programs first, then the bus, the display last
        for proc in sorted(self.procs, key=lambda p: order.get(p.name, 0)):
            proc.stop()
        self.procs.clear()
        shutil.rmtree(self.root, ignore_errors=True)
