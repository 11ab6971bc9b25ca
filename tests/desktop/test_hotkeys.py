"""The voice hotkeys in the real program on a real X server: the page configures its keys,
presses and releases made through XTEST (held past the auto-repeat delay) reach the page as one
down and one up event, with any lock modifiers on, with any keyboard layout, with the window
hidden and another window focused; a combination another client holds is "taken" and leaves
nothing grabbed; a reload releases every key; a foreign page is refused. Then the Wayland way:
the desktop portal's GlobalShortcuts against a stand-in portal, and the X fallback without it."""

import json
import time

import pytest

from desktop_kit.xlib import CONTROL, MOD2, SHIFT, XClient
from harness.drive import navigate, settle, start_and_load
from harness.procs import wait_for
from harness.session import Session

CONFIG = {"ptt": "Ctrl+Shift+KeyP", "mute": "F9"}
# XTEST keys: xdotool names on the session's US layout, or keycodes.
PTT_KEYS = ("Control_L", "Shift_L", "p")
MUTE_KEYS = ("F9",)
HOLD = 1.5  # seconds: well past the server's auto-repeat delay (660 ms), so repeats are sent

LISTEN = """
if (!window.__hotkeyListener) {
  window.__hotkeySeq = 0;
  window.__hotkeyListener = function (e) {
    // Beacons may reach the server out of order: each carries its place in the page's order.
    navigator.sendBeacon('/__zelk/hotkey', JSON.stringify({client: window.__zelkClient,
      seq: ++window.__hotkeySeq,
      action: e.detail.action, down: e.detail.down, cancelable: e.cancelable,
      hidden: document.hidden}));
  };
  window.addEventListener('zelk-desktop-hotkey', window.__hotkeyListener);
}
return true;
"""


def configure(page, args):
    """Calls voice_hotkeys; the answer as the page saw it, in its own member order."""
    page.run(LISTEN)
    out = page.run("try { return JSON.stringify(await window.zelkDesktop.invoke('voice_hotkeys', %s)); }"
                   " catch (e) { return 'error: ' + e.message; }" % json.dumps(args), timeout=30)
    return out if out.startswith("error: ") else json.loads(out)


def events(hub, mark):
    """The hotkey events pages reported since `mark`, as (action, down) pairs."""
    return [(e["action"], e["down"]) for e in event_records(hub, mark)]


def event_records(hub, mark):
    """In the order the page saw the events (per page; pages follow each other in time)."""
    records = [json.loads(r.body) for r in hub.requests_since(mark) if r.path == "/__zelk/hotkey"]
    clients = list(dict.fromkeys(r.get("client") for r in records))
    return sorted(records, key=lambda r: (clients.index(r.get("client")), r.get("seq", 0)))


def wait_events(hub, mark, count, timeout=10):
    hub.wait_until(lambda: len(event_records(hub, mark)) >= count, timeout, f"{count} hotkey events")
    settle(0.5)  # and nothing more
    return events(hub, mark)


def hold(x, keys, seconds=HOLD, release_order=None):
    x.key_down(*keys)
    time.sleep(seconds)
    x.key_up(*(release_order or reversed(keys)))


@pytest.fixture(scope="module")
def running(config, servers):
    session = Session("hotkeys", config.artifacts)
    session.start()
    try:
        session.start_service("notifications")
        session.start_service("watcher")
        program, page = start_and_load(session, config.binary, servers.hub, config.app_url)
        with XClient(session.display) as other:
            yield {"session": session, "program": program, "page": page, "other": other}
    finally:
        session.close()


@pytest.fixture
def x(running):
    return running["session"].x


@pytest.fixture
def other(running):
    """Another X client of the same display."""
    return running["other"]


def test_configure_answers(page):
    # Compact, "ptt" first, as the program wrote it.
    assert page.run("return JSON.stringify(await window.zelkDesktop.invoke('voice_hotkeys', %s));"
                    % json.dumps(CONFIG)) == '{"ptt":"ok","mute":"ok"}'
    assert configure(page, {"ptt": "KeyA", "mute": "F12"}) == {"ptt": "invalid", "mute": "invalid"}
    assert configure(page, {"ptt": "Ctrl+Shift+KeyP", "mute": "Shift+Ctrl+KeyP"}) == {"ptt": "ok", "mute": "invalid"}
    assert configure(page, {"mute": None}) == {"ptt": "off", "mute": "off"}


def test_a_held_key_gives_one_down_and_one_up(page, x, hub):
    assert configure(page, CONFIG) == {"ptt": "ok", "mute": "ok"}
    mark = hub.mark()
    hold(x, PTT_KEYS)
    assert wait_events(hub, mark, 2) == [("ptt", True), ("ptt", False)]

    mark = hub.mark()
    hold(x, MUTE_KEYS)
    assert wait_events(hub, mark, 2) == [("mute", True), ("mute", False)]
    record = event_records(hub, mark)[0]
    assert record["client"] == page.id and record["cancelable"] is False

    # Ctrl let go before P: the release still ends the hold. Both keys at once interleave.
    mark = hub.mark()
    hold(x, PTT_KEYS, release_order=("Control_L", "Shift_L", "p"))
    x.key_down("F9")
    x.key_down(*PTT_KEYS)
    time.sleep(0.8)
    x.key_up("F9")
    x.key_up("p", "Shift_L", "Control_L")
    assert wait_events(hub, mark, 6) == [("ptt", True), ("ptt", False), ("mute", True), ("ptt", True),
                                         ("mute", False), ("ptt", False)]


def test_physical_keys_whatever_the_layout(page, x, hub, running):
    """A `code` is a key's place: F13 has no keysym of its own on a US map, and on a German one
    the key in KeyZ's place types "y"."""
    session = running["session"]
    assert configure(page, {"ptt": "Ctrl+Shift+KeyZ", "mute": "F13"}) == {"ptt": "ok", "mute": "ok"}
    mark = hub.mark()
    hold(x, ("191",), seconds=0.3)
    assert wait_events(hub, mark, 2) == [("mute", True), ("mute", False)]

    session.x._run("setxkbmap", "-display", session.display, "de", check=True)
    try:
        mark = hub.mark()
        hold(x, ("Control_L", "Shift_L", "z"), seconds=0.3)  # "z" is in KeyY's place here
        settle(0.5)
        assert events(hub, mark) == []
        hold(x, ("Control_L", "Shift_L", "52"), seconds=0.3)
        assert wait_events(hub, mark, 2) == [("ptt", True), ("ptt", False)]
    finally:
        session.x._run("setxkbmap", "-display", session.display, "us", check=True)


def test_keys_work_with_the_locks_on(page, x, hub, other):
    assert configure(page, CONFIG) == {"ptt": "ok", "mute": "ok"}
    for locks in (["Num_Lock"], ["Caps_Lock"], ["Num_Lock", "Caps_Lock"]):
        x.key(*locks)
        try:
            state = other.modifier_state()
            assert (state & MOD2 != 0) == ("Num_Lock" in locks), locks
            mark = hub.mark()
            hold(x, MUTE_KEYS, seconds=0.8)
            hold(x, PTT_KEYS, seconds=0.8)
            assert wait_events(hub, mark, 4) == [("mute", True), ("mute", False), ("ptt", True), ("ptt", False)], locks
        finally:
            x.key(*locks)
    assert other.modifier_state() & 0xFF == 0


def test_a_combination_another_client_holds_is_taken(page, x, hub, other):
    keycode_m = 58
    # The plain combination held elsewhere: taken, and the other key still works.
    assert other.grab_key(keycode_m, CONTROL | SHIFT)
    try:
        assert configure(page, {"ptt": "Ctrl+Shift+KeyP", "mute": "Ctrl+Shift+KeyM"}) == {"ptt": "ok", "mute": "taken"}
        mark = hub.mark()
        hold(x, PTT_KEYS, seconds=0.3)
        hold(x, ("Control_L", "Shift_L", "m"), seconds=0.3)
        assert wait_events(hub, mark, 2) == [("ptt", True), ("ptt", False)]
    finally:
        other.ungrab_key(keycode_m, CONTROL | SHIFT)

    # Only its Num Lock variant held elsewhere: still taken, and the variants the program had
    # grabbed before the refusal are given back.
    assert other.grab_key(keycode_m, CONTROL | SHIFT | MOD2)
    try:
        assert configure(page, {"mute": "Ctrl+Shift+KeyM"}) == {"ptt": "off", "mute": "taken"}
        assert other.grab_key(keycode_m, CONTROL | SHIFT)
        other.ungrab_key(keycode_m, CONTROL | SHIFT)
    finally:
        other.ungrab_key(keycode_m, CONTROL | SHIFT | MOD2)

    # The window manager's own binding (openbox: C-A-Left) is another client's too.
    assert configure(page, {"ptt": "Ctrl+Alt+ArrowLeft", "mute": "Ctrl+Shift+KeyM"}) == {"ptt": "taken", "mute": "ok"}


def test_a_reload_releases_every_key(page, x, hub, config, other):
    assert configure(page, CONFIG) == {"ptt": "ok", "mute": "ok"}
    mark = hub.mark()
    page.fire("location.reload();")
    reloaded = hub.wait_client(prefix=config.app_url + "/", after=mark)
    reloaded.run(LISTEN)
    hold(x, PTT_KEYS, seconds=0.8)
    hold(x, MUTE_KEYS, seconds=0.8)
    settle(1.0)
    assert events(hub, mark) == []
    # Nothing is left grabbed: another client can have the combination now.
    assert other.grab_key(33, CONTROL | SHIFT)
    other.ungrab_key(33, CONTROL | SHIFT)

    # Until the page configures them again.
    assert configure(reloaded, CONFIG) == {"ptt": "ok", "mute": "ok"}
    mark = hub.mark()
    hold(x, MUTE_KEYS, seconds=0.3)
    assert wait_events(hub, mark, 2) == [("mute", True), ("mute", False)]
    assert {e["client"] for e in event_records(hub, mark)} == {reloaded.id}


def test_a_foreign_page_is_not_allowed(page, hub, config):
    identity = navigate(hub, page, config.identity_url + "/signin", config.identity_url + "/signin")
    kind, text = identity.invoke("voice_hotkeys", CONFIG)
    assert kind == "error" and text in {"not allowed", "Command voice_hotkeys not allowed by ACL"}
    navigate(hub, identity, config.app_url + "/", config.app_url + "/")


def test_keys_reach_a_hidden_window_while_another_has_the_focus(page, x, hub, running):
    session, program = running["session"], running["program"]
    assert configure(page, CONFIG) == {"ptt": "ok", "mute": "ok"}
    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden")
    session.spawn("xmessage", ["xmessage", "-name", "zelk-other", "another program"])
    other_window = wait_for(lambda: (session.x.search("--name", "^zelk-other$") or [None])[0], 10,
                            "the other window")
    session.x.activate(other_window)
    wait_for(lambda: session.x.active_window() == other_window, 10, "the other window to have the focus")

    mark = hub.mark()
    hold(x, PTT_KEYS)
    hold(x, MUTE_KEYS, seconds=0.8)
    assert wait_events(hub, mark, 4) == [("ptt", True), ("ptt", False), ("mute", True), ("mute", False)]
    assert all(e["hidden"] for e in event_records(hub, mark))
    # The window stays hidden and the focus where it was.
    assert program.state().withdrawn
    assert session.x.active_window() == other_window


# --- Wayland ------------------------------------------------------------------------------

def wayland_program(desktop, config, hub, portal):
    """The program in a session that says it is Wayland (the toolkit itself still draws on X)."""
    desktop.env["WAYLAND_DISPLAY"] = "wayland-zelk-test"
    desktop.env["GDK_BACKEND"] = "x11"
    if portal:
        desktop.start_service("portal")
    return start_and_load(desktop, config.binary, hub, config.app_url)


def portal_call(desktop, method, *args):
    desktop.bus_call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                     f"org.zelk.Test.{method}", *args)


def test_wayland_uses_the_desktop_portal(desktop, config, hub):
    program, page = wayland_program(desktop, config, hub, portal=True)
    assert configure(page, CONFIG) == {"ptt": "ok", "mute": "ok"}

    calls = desktop.portal_calls()
    assert calls[0]["method"] == "Register" and calls[0]["app_id"] == "com.pomet.desktop"
    binds = [c for c in calls if c["method"] == "BindShortcuts"]
    assert [b["shortcuts"] for b in binds] == [
        [["ptt", {"description": "눌러서 말하기", "preferred_trigger": "CTRL+SHIFT+p"}]],
        [["mute", {"description": "마이크 음소거", "preferred_trigger": "F9"}]],
    ]
    sessions = [b["session"] for b in binds]
    assert len(set(sessions)) == 2  # a session per key
    assert len([c for c in calls if c["method"] == "CreateSession"]) == 2

    mark = hub.mark()
    portal_call(desktop, "Press", "ptt")
    portal_call(desktop, "Press", "ptt")
    portal_call(desktop, "Release", "ptt")
    portal_call(desktop, "Press", "mute")
    portal_call(desktop, "Release", "mute")
    assert wait_events(hub, mark, 4) == [("ptt", True), ("ptt", False), ("mute", True), ("mute", False)]
    # The X server's keys are not the program's here.
    mark = hub.mark()
    hold(desktop.x, MUTE_KEYS, seconds=0.3)
    settle(0.5)
    assert events(hub, mark) == []

    # A binding the user declines, or leaves without a key: taken. The old sessions are closed.
    portal_call(desktop, "Answer", "CTRL+SHIFT+m", "uint32 1", "true")
    portal_call(desktop, "Answer", "F10", "uint32 0", "false")
    assert configure(page, {"ptt": "Ctrl+Shift+KeyM", "mute": "F10"}) == {"ptt": "taken", "mute": "taken"}
    calls = desktop.portal_calls()
    closed = {c["session"] for c in calls if c["method"] == "Session.Close"}
    refused = [c["session"] for c in calls if c["method"] == "BindShortcuts"][2:]
    assert closed >= set(sessions) | set(refused)
    mark = hub.mark()
    portal_call(desktop, "Press", "ptt")
    portal_call(desktop, "Press", "mute")
    settle(0.5)
    assert events(hub, mark) == []

    # A reload closes what the page had bound.
    assert configure(page, {"ptt": "Alt+Shift+KeyA"}) == {"ptt": "ok", "mute": "off"}
    bound = [c["session"] for c in desktop.portal_calls() if c["method"] == "BindShortcuts"][-1]
    mark = hub.mark()
    page.fire("location.reload();")
    hub.wait_client(prefix=config.app_url + "/", after=mark)
    wait_for(lambda: bound in {c["session"] for c in desktop.portal_calls() if c["method"] == "Session.Close"},
             10, "the session to be closed")
    assert program.running()


def test_wayland_without_the_portal_falls_back_to_x(desktop, config, hub):
    program, page = wayland_program(desktop, config, hub, portal=False)
    assert configure(page, CONFIG) == {"ptt": "ok", "mute": "ok"}
    mark = hub.mark()
    hold(desktop.x, MUTE_KEYS, seconds=0.8)
    assert wait_events(hub, mark, 2) == [("mute", True), ("mute", False)]
    assert program.running()
