"""Looks at and acts on X11 windows through the standard command-line tools (xdotool, wmctrl,
xwininfo, xprop), all against the session's own display."""

import re
import subprocess
from dataclasses import dataclass, field


class X11:
    def __init__(self, env):
        self.env = env

    def _run(self, *argv, check=False, timeout=10):
        done = subprocess.run(list(argv), env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and done.returncode != 0:
            raise RuntimeError(f"{argv[0]} failed ({done.returncode}): {done.stderr.strip()}")
        return done

    def search(self, *criteria):
        """Window ids (ints) that `xdotool search` finds; [] when none."""
        done = self._run("xdotool", "search", *criteria)
        return [int(line) for line in done.stdout.split() if line.strip().isdigit()]

    def wm_class(self, wid):
        """The (instance, class) pair of WM_CLASS, or None."""
        out = self._run("xprop", "-id", str(wid), "WM_CLASS").stdout
        parts = re.findall(r'"([^"]*)"', out)
        return tuple(parts[:2]) if len(parts) >= 2 else None

    def windows_named(self, wm_class, title):
        """Windows titled exactly `title` whose WM_CLASS instance or class is `wm_class`."""
        found = []
        for wid in self.search("--name", f"^{re.escape(title)}$"):
            cls = self.wm_class(wid)
            if cls is not None and wm_class in cls:
                found.append(wid)
        return found

    def visible_windows_of(self, pid):
        return self.search("--all", "--onlyvisible", "--pid", str(pid))

    def state(self, wid):
        """A WindowState, or None if the window is gone."""
        info = self._run("xwininfo", "-id", str(wid))
        if info.returncode != 0:
            return None
        text = info.stdout

        def number(label):
            m = re.search(rf"{label}:\s+(-?\d+)", text)
            return int(m.group(1)) if m else 0

        map_state = re.search(r"Map State:\s+(\w+)", text)
        props = self._run("xprop", "-id", str(wid), "WM_STATE", "_NET_WM_STATE", "_NET_FRAME_EXTENTS").stdout
        wm_state = re.search(r"window state:\s+(\w+)", props)
        net = re.search(r"_NET_WM_STATE\(ATOM\) = (.*)", props)
        # left, right, top, bottom: the frame's top-left is the client's minus left and top.
        extents = re.search(r"_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", props)
        left, top = (int(extents.group(1)), int(extents.group(3))) if extents else (0, 0)
        x, y = number("Absolute upper-left X"), number("Absolute upper-left Y")
        return WindowState(
            id=wid,
            map_state=map_state.group(1) if map_state else "",
            wm_state=wm_state.group(1) if wm_state else "",
            net_wm_state=[a.strip() for a in net.group(1).split(",") if a.strip()] if net else [],
            x=x, y=y, width=number("Width"), height=number("Height"),
            frame_x=x - left, frame_y=y - top,
        )

    def active_window(self):
        out = self._run("xprop", "-root", "_NET_ACTIVE_WINDOW").stdout
        m = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
        return int(m.group(1), 16) if m else 0

    def wm_running(self):
        out = self._run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout
        return "window id #" in out

    def close(self, wid):
        """Asks the window manager to close the window (_NET_CLOSE_WINDOW)."""
        self._run("wmctrl", "-i", "-c", hex(wid), check=True)

    def move_resize(self, wid, x, y, width, height):
        self._run("wmctrl", "-i", "-r", hex(wid), "-e", f"0,{x},{y},{width},{height}", check=True)

    def activate(self, wid):
        self._run("xdotool", "windowactivate", "--sync", str(wid), timeout=15)

    def click(self, wid, x, y):
        """A real (XTEST) left click at a point of the window."""
        self._run("xdotool", "mousemove", "--window", str(wid), str(x), str(y), "click", "1", check=True)

    def key(self, *keys):
        """Real (XTEST) key presses, delivered to the focused window."""
        self._run("xdotool", "key", *keys, check=True)

    def key_down(self, *keys):
        """Real (XTEST) presses that stay down until key_up; a number is a keycode."""
        self._run("xdotool", "keydown", *keys, check=True)

    def key_up(self, *keys):
        self._run("xdotool", "keyup", *keys, check=True)

    def screenshot(self, path):
        return self._run("import", "-window", "root", path, timeout=30).returncode == 0

    def client_list(self):
        """Window ids that the window manager manages (wmctrl -l)."""
        out = self._run("wmctrl", "-l").stdout
        return [int(line.split()[0], 16) for line in out.splitlines() if line.strip()]


@dataclass
class WindowState:
    id: int
    map_state: str                 # IsViewable, IsUnMapped, IsUnviewable
    wm_state: str                  # Normal, Iconic, Withdrawn or "" (no WM_STATE)
    net_wm_state: list = field(default_factory=list)
    x: int = 0                     # client area, root coordinates
    y: int = 0
    width: int = 0
    height: int = 0
    frame_x: int = 0               # the window manager's frame, root coordinates
    frame_y: int = 0

    @property
    def shown(self):
        return self.map_state == "IsViewable"

    @property
    def iconic(self):
        return self.wm_state == "Iconic" or "_NET_WM_STATE_HIDDEN" in self.net_wm_state

    @property
    def withdrawn(self):
        """Hidden by the program itself (not minimized)."""
        return not self.shown and not self.iconic
