"""Tray, notifications, the unread badge and launch at sign-in in the real program: notifications
through the rate limiter to a recording notification server, clicks on them back to the page,
a server that is missing or restarts; the tray icon on a real host (xfce4-panel's notification
area) with its clicks and menu; the tray's D-Bus surface read directly (tooltip, menu, the
sign-in item and its autostart entry), the launcher count and the dot on the window icon."""

import os
import re
import shutil
import subprocess
import time

import pytest
from gi.repository import GLib

from harness.app import Program
from harness.bus import BusClient
from harness.drive import settle, start_and_load
from harness.panel import PANEL_HEIGHT, Panel
from harness.procs import wait_for

NOTIFICATIONS = ("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
LAUNCHER = "com.canonical.Unity.LauncherEntry"
ENTRY_NAME = "com.pomet.desktop.desktop"
DOT_ARGB = 0xFFF0526A


@pytest.fixture
def bus(desktop):
    client = BusClient(desktop.bus_address)
    try:
        yield client
    finally:
        client.close()


def click_notification(bus, notification_id, key="default"):
    """What the server sends when the user clicks the notification's body."""
    bus.call(*NOTIFICATIONS, "org.zelk.Test", "EmitActionInvoked", (notification_id, key), "(us)")


def record_open_events(page, cancel):
    page.run("window.__opened = []; window.__cancelOpen = %s;"
             " window.addEventListener('zelk-desktop-open', function (e) {"
             "   window.__opened.push(e.detail); if (window.__cancelOpen) e.preventDefault(); });"
             " return true;" % ("true" if cancel else "false"))


def new_notifications(desktop, before, count, timeout=10):
    return wait_for(lambda: (lambda n: n[before:] if len(n) >= before + count else None)(desktop.notifications()),
                    timeout, f"{count} new Notify call(s)")


# --- notifications ----------------------------------------------------------------------------

def test_notify_shows_six_of_seven_quick_calls_with_cleaned_texts(desktop, config, hub):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)

    answers = page.run(
        "var out = []; for (var i = 0; i < 7; i++) {"
        "  try { out.push(await window.zelkDesktop.invoke('notify', {title: i == 0 ? ' \\t' : '새 메시지 ' + i,"
        "        body: '  첫 줄\\r\\n둘째 줄 ' + i + ' ', url: i == 1 ? 'https://evil.example/' : '/chat/' + i}));"
        "  } catch (e) { out.push('error: ' + e.message); } } return out;")
    assert answers == [None] * 7, "a dropped notification is still answered null"
    shown = new_notifications(desktop, 0, 6)
    settle(1.5)
    assert len(desktop.notifications()) == 6

    first = shown[0]
    assert (first["app_name"], first["summary"], first["body"]) == ("ZELK", "ZELK", "첫 줄\n둘째 줄 0")
    assert first["actions"] == ["default", "열기"]
    assert first["hints"].get("desktop-entry") == "com.pomet.desktop"
    assert [n["summary"] for n in shown[1:]] == [f"새 메시지 {i}" for i in range(1, 6)]
    assert program.running()


def test_a_click_on_a_notification_shows_the_hidden_window_and_opens_the_path(desktop, config, hub, bus):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    program.wait_shown()
    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden in the tray")
    before = len(new_notifications(desktop, 0, 1))  # the tray notice

    # A page that handles the event itself.
    record_open_events(page, cancel=True)
    assert page.invoke("notify", {"title": "새 메시지", "body": "안녕", "url": "/chat/42", "tag": "c42"}) == ("ok", None)
    (shown,) = new_notifications(desktop, before, 1)
    click_notification(bus, shown["id"])
    program.wait_state(lambda s: s.shown, 10, "shown by the click")
    assert wait_for(lambda: page.eval("window.__opened"), 10, "the open event") == ["/chat/42"]
    assert page.eval("location.pathname") == "/"

    # A page that lets the program navigate: the window goes to the path. Another action of the
    # notification is not a click on it.
    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden again")
    page.run("window.__cancelOpen = false; return true;")
    assert page.invoke("notify", {"title": "t", "body": "b", "url": "/chat/43"}) == ("ok", None)
    (second,) = new_notifications(desktop, before + 1, 1)
    click_notification(bus, second["id"], key="dismiss")
    settle(1)
    assert not program.state().shown
    mark = hub.mark()
    click_notification(bus, second["id"])
    hub.wait_client(prefix=config.app_url + "/chat/43", after=mark, timeout=20)
    program.wait_state(lambda s: s.shown, 10, "shown by the second click")


def test_a_missing_server_is_an_error_and_a_restarted_one_is_used_anew(desktop, config, hub, bus):
    desktop.start_service("watcher")
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)

    asked = time.monotonic()
    assert page.invoke("notify", {"title": "t", "body": "b"}) == ("error", "no notification server")
    assert time.monotonic() - asked < 3, "answered at once, not after a wait"

    desktop.start_service("notifications")
    assert page.invoke("notify", {"title": "t", "body": "one", "url": "/chat/1"}) == ("ok", None)
    (first,) = new_notifications(desktop, 0, 1)

    # The server restarts: its ids start again, and the program asks it anew.
    desktop.stop_service("notifications")
    desktop.start_service("notifications")
    record_open_events(page, cancel=True)
    assert page.invoke("notify", {"title": "t", "body": "two", "url": "/chat/2"}) == ("ok", None)
    (second,) = new_notifications(desktop, 1, 1)
    assert second["id"] == first["id"] and second["sender"] == first["sender"]
    click_notification(bus, second["id"])
    assert wait_for(lambda: page.eval("window.__opened"), 10, "the open event") == ["/chat/2"]


def test_a_notification_server_that_never_answers_holds_back_no_command(desktop, config, hub):
    desktop.start_service("hung-notifications")
    desktop.start_service("watcher")
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)

    # Seven notifications at once (the seventh over the limit), then set_badge round trips
    # for longer than the server is waited for.
    result = page.run(
        "var t0 = performance.now(); var settled = [];"
        "var pending = [];"
        "for (var i = 0; i < 7; i++) { (function (i) {"
        "  pending.push(window.zelkDesktop.invoke('notify', {title: 't', body: 'b' + i}).then("
        "    function (v) { settled[i] = [v, performance.now() - t0]; },"
        "    function (e) { settled[i] = ['error: ' + e.message, performance.now() - t0]; })); })(i); }"
        "var trips = [];"
        "while (performance.now() - t0 < 4500) { var s = performance.now();"
        "  await window.zelkDesktop.invoke('set_badge', {count: trips.length % 3});"
        "  trips.push(performance.now() - s); await new Promise(function (r) { setTimeout(r, 15); }); }"
        "await Promise.all(pending);"
        "return {settled: settled, trips: trips};", timeout=60)
    trips = sorted(result["trips"])
    figures = f"{len(trips)} round trips, p99 {trips[int(0.99 * (len(trips) - 1))]:.0f} ms, max {trips[-1]:.0f} ms"
    assert len(trips) > 50, figures
    # A main thread held by the server would show as a round trip of seconds.
    assert trips[-1] < 1000, figures

    settled = result["settled"]
    assert settled[6] == [None, settled[6][1]] and settled[6][1] < 1000, "over the limit: answered at once"
    for answer, after in settled[:6]:
        assert answer == "error: the notification server did not answer"
        assert after >= 2500, "answered when the server was given up on"
    # One question for all six; none was sent to a server that did not tell what it can do.
    assert [c["method"] for c in desktop.notification_server_calls()] == ["GetCapabilities"]
    assert program.running()


# --- the tray on a real host ------------------------------------------------------------------

def our_item(panel, program):
    prefix = f"org.kde.StatusNotifierItem-{program.pid}-"
    return next((item for item in panel.items() if item.startswith(prefix)), None)


def menu_on_screen(desktop):
    """The context menu opens under the panel, at the right edge, over the black root window."""
    raw = subprocess.run(["import", "-window", "root", "-crop", f"160x80+1110+{PANEL_HEIGHT + 4}", "-depth", "8",
                          "rgb:-"], env=desktop.env, capture_output=True, timeout=30, check=True).stdout
    light = sum(1 for i in range(0, len(raw), 3) if raw[i] + raw[i + 1] + raw[i + 2] > 600)
    return light > len(raw) // 3 // 2


def save_screenshot(desktop, config, name):
    os.makedirs(config.artifacts, exist_ok=True)
    desktop.x.screenshot(os.path.join(config.artifacts, name))


def test_the_tray_icon_on_a_real_panel(desktop, config, hub, bus):
    desktop.start_service("notifications")
    panel = Panel(desktop, bus).start()
    # Once the panel has drawn itself, its notification area is empty.
    wait_for(lambda: panel.icon_box() is None, 20, "the panel drawn with an empty notification area")
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    wait_for(lambda: our_item(panel, program), 20, "the item registered with the panel")
    box = wait_for(panel.icon_box, 20, "the icon drawn in the panel")
    assert box[2] - box[0] >= 12 and box[3] - box[1] >= 12, box
    save_screenshot(desktop, config, "tray-icon-on-xfce4-panel.png")

    # A left click brings the hidden window back.
    program.wait_shown()
    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden in the tray")
    panel.click_icon(1)
    program.wait_state(lambda s: s.shown, 10, "shown by the click on the icon")

    # A right click opens the menu; the window stays as it is.
    assert not menu_on_screen(desktop)
    panel.click_icon(3)
    wait_for(lambda: menu_on_screen(desktop), 10, "the tray menu")
    save_screenshot(desktop, config, "tray-menu-on-xfce4-panel.png")
    assert program.state().shown

    # "종료", the last entry, ends the program with 0 the normal way: the window state is written.
    desktop.x.key("Up")
    desktop.x.key("Return")
    assert program.wait_exit(20) == 0
    assert '"visible": true' in desktop.read_state_file()


def test_a_panel_that_comes_later_or_restarts_gets_the_icon(desktop, config, hub, bus):
    desktop.start_service("notifications")
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    program.wait_shown()

    # No tray yet: closing minimizes, and start-up went on without one.
    program.close_window()
    program.wait_state(lambda s: s.iconic, 10, "minimized")

    panel = Panel(desktop, bus).start()
    wait_for(lambda: our_item(panel, program), 20, "the item registered with the late panel")
    panel.click_icon(1)
    program.wait_state(lambda s: s.shown and not s.iconic, 10, "shown from the tray")
    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden now that there is a tray")

    panel.stop()
    panel.start()
    wait_for(lambda: our_item(panel, program), 20, "the item registered again after the restart")
    panel.click_icon(1)
    program.wait_state(lambda s: s.shown, 10, "shown from the restarted panel")


# --- the tray's surface, the badge, launch at sign-in -----------------------------------------

def item_name(bus, program):
    prefix = f"org.kde.StatusNotifierItem-{program.pid}-"
    names = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames")[0]
    return next((n for n in names if n.startswith(prefix)), None)


def menu_layout(bus, name):
    _revision, (_root, _props, children) = bus.call(name, "/MenuBar", MENU, "GetLayout", (0, -1, []), "(iias)")
    return [(child[0], child[1]) for child in children]


def icon_pixel(program, fx, fy):
    """The ARGB value of the window icon (_NET_WM_ICON) at a fraction of its width and height."""
    # Numbers, not xprop's drawing of the icon.
    out = program.x._run("xprop", "-id", str(program.window()), "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+\n",
                         "_NET_WM_ICON", timeout=20).stdout
    numbers = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
    if len(numbers) < 2:
        return None
    width, height = numbers[0], numbers[1]
    pixels = numbers[2:2 + width * height]
    return pixels[int(height * fy) * width + int(width * fx)] if len(pixels) == width * height else None


def test_badge_tray_surface_and_the_sign_in_item(desktop, config, hub, bus):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    # Started the way an installed copy is: a bare name found on PATH, through a link.
    bin_dir = desktop.path("prefix", "bin")
    os.makedirs(bin_dir)
    link = os.path.join(bin_dir, "zelk-desktop")
    os.symlink(config.binary, link)
    env = dict(desktop.env, PATH=bin_dir + ":" + desktop.env["PATH"])
    for signal in (("NewToolTip", ITEM), ("Update", LAUNCHER), ("ItemsPropertiesUpdated", MENU)):
        bus.listen(signal[1], signal[0])
    mark = hub.mark()
    program = Program(desktop, "zelk-desktop", env=env)
    page = hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=60)
    program.wait_shown()
    name = wait_for(lambda: item_name(bus, program), 20, "the tray item on the bus")
    tooltip = lambda: bus.get_property(name, "/StatusNotifierItem", ITEM, "ToolTip")[2]  # noqa: E731
    assert tooltip() == "ZELK"
    plain_corner = icon_pixel(program, 0.75, 0.75)
    plain_upper = icon_pixel(program, 0.25, 0.25)
    assert plain_corner not in (None, DOT_ARGB)

    # The count in the tooltip, on the dock and as the dot on the window icon.
    steps = [(3, "ZELK · 안 읽은 알림 3개", 3, True), (150, "ZELK · 안 읽은 알림 99개", 99, True),
             (0, "ZELK", 0, False)]
    for n, (count, text, shown, visible) in enumerate(steps, start=1):
        assert page.invoke("set_badge", {"count": count}) == ("ok", None)
        wait_for(lambda: len(bus.signals("NewToolTip")) >= n and len(bus.signals("Update")) >= n, 10,
                 f"the signals for {count}")
        assert tooltip() == text
        uri, properties = bus.signals("Update")[-1]["args"]
        assert (uri, properties["count"], properties["count-visible"]) == (
            "application://com.pomet.desktop.desktop", shown, visible)
        corner = wait_for(lambda: (lambda p: p if (p == DOT_ARGB) == visible else None)(icon_pixel(program, 0.75, 0.75)),
                          10, "the window icon")
        assert (corner == DOT_ARGB) == visible
        assert icon_pixel(program, 0.25, 0.25) == plain_upper, "the dot covers the lower-right corner only"
    assert icon_pixel(program, 0.75, 0.75) == plain_corner

    # Counts that show what is shown already touch neither the tray nor the bus, however many.
    shown = (len(bus.signals("NewToolTip")), len(bus.signals("Update")))
    assert page.run("for (var i = 0; i < 2000; i++)"
                    "  await window.zelkDesktop.invoke('set_badge', {count: i % 2 ? -3 : 0});"
                    "return true;", timeout=120)
    settle(1)
    assert (len(bus.signals("NewToolTip")), len(bus.signals("Update"))) == shown
    # A burst of changes ends on the last count.
    assert page.run("var all = []; for (var i = 1; i <= 40; i++)"
                    "  all.push(window.zelkDesktop.invoke('set_badge', {count: i}));"
                    "await Promise.all(all); return true;", timeout=60)
    wait_for(lambda: tooltip() == "ZELK · 안 읽은 알림 40개", 10, "the last count of the burst")
    settle(1)
    assert tooltip() == "ZELK · 안 읽은 알림 40개"
    # Calls that reach the main loop in one turn are one update.
    assert 1 <= len(bus.signals("Update")) - shown[1] < 40
    assert bus.signals("Update")[-1]["args"][1]["count"] == 40
    assert page.invoke("set_badge", {"count": 0}) == ("ok", None)
    wait_for(lambda: tooltip() == "ZELK", 10, "the badge cleared")
    sender = bus.signals("Update")[-1]["sender"]
    (queried,) = bus.call(sender, "/com/pomet/desktop/launcher", LAUNCHER, "Query")
    assert (queried["count"], queried["count-visible"]) == (0, False)

    # The menu as a host reads it.
    items = menu_layout(bus, name)
    assert [props.get("label", props.get("type")) for _, props in items] == [
        "ZELK 열기", "로그인 시 실행", "업데이트 확인", "separator", "종료"]
    autostart_id, autostart = items[1]
    assert (autostart["toggle-type"], autostart.get("toggle-state")) == ("checkmark", 0)

    # The sign-in item: the entry appears with the program as started, the mark follows; the
    # second click removes it.
    entry = os.path.join(desktop.config_home, "autostart", ENTRY_NAME)
    updates = len(bus.signals("ItemsPropertiesUpdated"))
    bus.call(name, "/MenuBar", MENU, "Event", (autostart_id, "clicked", GLib.Variant("i", 0), 0), "(isvu)")
    wait_for(lambda: os.path.exists(entry), 10, "the autostart entry")
    with open(entry, encoding="utf-8") as f:
        text = f.read()
    assert f"\nExec={link} --minimized\n" in text, text
    assert f"\nTryExec={link}\n" in text, text
    assert "\nType=Application\n" in text
    done = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    wait_for(lambda: len(bus.signals("ItemsPropertiesUpdated")) > updates, 10, "the check mark's update")
    assert dict(menu_layout(bus, name))[autostart_id].get("toggle-state") == 1

    bus.call(name, "/MenuBar", MENU, "Event", (autostart_id, "clicked", GLib.Variant("i", 0), 0), "(isvu)")
    wait_for(lambda: not os.path.exists(entry), 10, "the entry to go")
    wait_for(lambda: dict(menu_layout(bus, name))[autostart_id].get("toggle-state") == 0, 10, "the mark cleared")
    assert program.running()
    shutil.rmtree(bin_dir)
