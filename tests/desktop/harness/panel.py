"""A real tray host for the desktop tests: xfce4-panel on the session's display with one panel
across the top that holds only its notification area (the StatusNotifierWatcher and host), and
xfconfd, which the panel reads its settings from (the test bus starts nothing by itself). Also
finds the tray icons on the screen, since the panel draws them inside its own window."""

import os
import subprocess

from .procs import wait_for

XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"
WATCHER = "org.kde.StatusNotifierWatcher"
PANEL_HEIGHT = 26

PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="icon-size" type="uint" value="16"/>
      <property name="size" type="uint" value="%d"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
""" % PANEL_HEIGHT


class Panel:
    def __init__(self, session, bus):
        self.session = session
        self.bus = bus
        self.procs = []

    def start(self):
        conf = self.session.path("home/.config/xfce4/xfconf/xfce-perchannel-xml")
        os.makedirs(conf, exist_ok=True)
        with open(os.path.join(conf, "xfce4-panel.xml"), "w") as f:
            f.write(PANEL_XML)
        if not any(p.name == "xfconfd" and p.running() for p in self.session.procs):
            self.procs.append(self.session.spawn("xfconfd", [XFCONFD]))
            wait_for(lambda: self.bus.name_owner("org.xfce.Xfconf"), 20, "xfconfd on the bus")
        self.procs.append(self.session.spawn("xfce4-panel", ["xfce4-panel", "--disable-wm-check"]))
        wait_for(self.host_registered, 30, "the panel's notification area (StatusNotifierWatcher)")
        return self

    def host_registered(self):
        if not self.bus.name_owner(WATCHER):
            return False
        try:
            return self.bus.get_property(WATCHER, "/StatusNotifierWatcher", WATCHER, "IsStatusNotifierHostRegistered")
        except Exception:  # the watcher may still be starting
            return False

    def items(self):
        try:
            return list(self.bus.get_property(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                              "RegisteredStatusNotifierItems"))
        except Exception:
            return []

    def stop(self):
        """Ends the panel (xfconfd stays): the watcher goes with it."""
        for proc in self.procs:
            if proc.name == "xfce4-panel":
                proc.stop()
        self.procs = [p for p in self.procs if p.name != "xfce4-panel"]
        wait_for(lambda: not self.bus.name_owner(WATCHER), 10, "the watcher to go")

    # --- the icons on screen ------------------------------------------------------------
    def strip(self):
        """The panel's pixels as rows of (r, g, b), read from the screen."""
        width = 1280
        raw = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{PANEL_HEIGHT}+0+0", "-depth", "8",
                              "rgb:-"], env=self.session.env, capture_output=True, timeout=30, check=True).stdout
        if len(raw) != width * PANEL_HEIGHT * 3:
            raise RuntimeError(f"unexpected screenshot size {len(raw)}")
        return [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
                for y in range(PANEL_HEIGHT)]

    def icon_box(self):
        """(left, top, right, bottom) of what the notification area draws, or None. The
        background is the colour of the panel's first pixel column."""
        rows = self.strip()
        background = rows[PANEL_HEIGHT // 2][2]
        xs, ys = [], []
        for y, row in enumerate(rows[1:-1], start=1):
            for x in range(640, len(row)):
                if sum(abs(a - b) for a, b in zip(row[x], background)) > 60:
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        return min(xs), min(ys), max(xs), max(ys)

    def click_icon(self, button=1):
        box = wait_for(self.icon_box, 20, "an icon in the panel")
        x, y = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
        self.session.x._run("xdotool", "mousemove", str(x), str(y), "click", str(button), check=True)
        return box
