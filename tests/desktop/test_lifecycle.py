"""The window's life in the real program: closing hides it to the tray with a one-time notice
(or minimizes it when there is no tray), a second start brings it back and ends, the window
state file carries visibility, size and position across runs, a damaged file is ignored and
replaced, the program's own files as FIFOs, links to /dev/zero or 10 MiB mean the defaults at
once, the state follows the window while it runs and is written at SIGTERM, SIGHUP and when the
X server ends under it (a hidden window keeping its place), and a process of another user cannot
use the instance socket."""

import json
import os
import signal
import subprocess

import pytest

from harness.app import Program
from harness.drive import gesture, navigate, script_dialogs, settle
from harness.procs import wait_for

NOTICE_TITLE = "ZELK는 계속 실행 중이에요"
NOTICE_BODY = "새 메시지 알림을 받으려고 트레이에 있어요. 완전히 끄려면 트레이 아이콘 \u203a 종료."
RECORD_KEYS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated",
               "fullscreen"]


def start(desktop, config, *args):
    program = Program(desktop, config.binary, args)
    return program


def start_shown(desktop, config, *args):
    program = start(desktop, config, *args)
    program.wait_shown(timeout=60)
    return program


def second_start(desktop, config, *args):
    """A second copy: it must hand over and end with code 0."""
    second = start(desktop, config, *args)
    assert second.wait_exit(20) == 0
    return second


def wait_focused(program, timeout=10):
    wid = program.window()
    wait_for(lambda: program.x.active_window() == wid, timeout, "the main window to have the focus")


def read_state(desktop):
    text = desktop.read_state_file()
    data = json.loads(text)
    assert list(data) == ["main"]
    assert list(data["main"]) == RECORD_KEYS
    return text, data["main"]


def test_close_hides_to_tray_with_one_notice(desktop, config, hub):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    program = start_shown(desktop, config)

    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden")
    notices = wait_for(desktop.notifications, 10, "the tray notice")
    assert len(notices) == 1
    notice = notices[0]
    assert (notice["app_name"], notice["summary"], notice["body"]) == ("ZELK", NOTICE_TITLE, NOTICE_BODY)
    assert notice["hints"].get("desktop-entry") == "com.pomet.desktop"
    assert program.running()

    # A second start brings the hidden window back and ends.
    second_start(desktop, config)
    program.wait_state(lambda s: s.shown, 10, "shown")
    wait_focused(program)

    # The second close hides again, with no notice.
    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden again")
    settle(1.5)
    assert len(desktop.notifications()) == 1

    # --minimized on the second start makes no difference.
    second_start(desktop, config, "--minimized")
    program.wait_state(lambda s: s.shown, 10, "shown")
    wait_focused(program)
    assert program.running()

    # After a restart the first close shows the notice again.
    assert program.terminate() == 0
    program = start_shown(desktop, config)
    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden")
    wait_for(lambda: len(desktop.notifications()) == 2, 10, "the notice of the new run")


def test_close_without_tray_minimizes(desktop, config, hub):
    desktop.start_service("notifications")
    program = start_shown(desktop, config)

    program.close_window()
    program.wait_state(lambda s: s.iconic, 10, "minimized")
    settle(1.5)
    assert desktop.notifications() == []
    assert program.running()

    second_start(desktop, config)
    program.wait_state(lambda s: s.shown and not s.iconic, 10, "shown")
    wait_focused(program)


@pytest.mark.parametrize("hidden_at_exit, stop_signal", [(True, signal.SIGTERM), (False, signal.SIGINT)],
                         ids=["hidden-SIGTERM", "shown-SIGINT"])
def test_visibility_at_exit_decides_minimized_start(desktop, config, hub, hidden_at_exit, stop_signal):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    program = start_shown(desktop, config)
    if hidden_at_exit:
        program.close_window()
        program.wait_state(lambda s: s.withdrawn, 10, "hidden")
    program.proc.signal(stop_signal)
    assert program.wait_exit(20) == 0

    text, record = read_state(desktop)
    assert text.startswith('{\n  "main": {\n    "width": ')
    assert record["visible"] is (not hidden_at_exit)
    assert record["decorated"] is True

    mark = hub.mark()
    program = start(desktop, config, "--minimized")
    hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=60)  # it is up and loaded
    if hidden_at_exit:
        settle(1.5)
        wid = program.find_window()
        assert wid is None or not program.x.state(wid).shown
        assert program.shown_windows() == []
        # Still reachable: a second start shows it.
        second_start(desktop, config)
        program.wait_shown(10)
    else:
        program.wait_shown(10)


def test_size_and_position_survive_restart(desktop, config, hub):
    program = start_shown(desktop, config)
    wid = program.window()
    program.x.move_resize(wid, 160, 90, 500, 700)
    moved = program.wait_state(lambda s: (s.width, s.height) == (500, 700) and (s.frame_x, s.frame_y) == (160, 90),
                               10, "moved and resized")
    settle(0.5)
    assert program.terminate() == 0

    _, record = read_state(desktop)
    assert (record["width"], record["height"]) == (500, 700)
    assert (record["x"], record["y"]) == (moved.frame_x, moved.frame_y)
    assert record["visible"] is True

    program = start_shown(desktop, config)
    restored = program.wait_state(lambda s: (s.x, s.y, s.width, s.height) == (moved.x, moved.y, 500, 700),
                                  10, "where it was")
    assert (restored.frame_x, restored.frame_y) == (moved.frame_x, moved.frame_y)


def test_a_resize_right_before_exit_is_saved(desktop, config, hub):
    # The exit comes before the program has had a turn to see the resize.
    program = start_shown(desktop, config)
    wid = program.window()
    program.x.move_resize(wid, 120, 80, 520, 680)
    program.wait_state(lambda s: (s.width, s.height) == (520, 680), 10, "resized")
    assert program.terminate() == 0

    _, record = read_state(desktop)
    assert (record["width"], record["height"]) == (520, 680)


def _record(**changes):
    record = {"width": 400, "height": 600, "x": 40, "y": 30, "prev_x": 0, "prev_y": 0,
              "maximized": False, "visible": False, "decorated": True, "fullscreen": False}
    record.update(changes)
    return record


# A hidden 400 × 600 record: where it is honoured, a --minimized start stays hidden; where the
# file is ignored, the window shows at its default size.
STATE_FILES = [
    ("not JSON", "{\"main\": {\"width\": 400,", False),
    ("record lacking prev_y", json.dumps({"main": {k: v for k, v in _record().items() if k != "prev_y"}}), False),
    ("negative width", json.dumps({"main": _record(width=-400)}), False),
    ("width as text", json.dumps({"main": _record(width="400")}), False),
    ("array of nine values", json.dumps({"main": list(_record().values())[:9]}), False),
    ("a JSON array", json.dumps([_record()]), False),
    # Controls: the same record, well formed, as an object and as an array, is honoured.
    ("valid record", json.dumps({"main": _record()}, indent=2), True),
    ("valid array record", json.dumps({"main": list(_record().values())}), True),
]


def test_damaged_state_file_is_ignored_and_replaced(desktop, config, hub):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    problems = []
    for label, content, honoured in STATE_FILES:
        desktop.write_state_file(content)
        mark = hub.mark()
        program = start(desktop, config, "--minimized")
        try:
            hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=60)
        except TimeoutError:
            requests = [f"{r.method} {r.url}" for r in hub.requests_since(mark)]
            program.proc.stop()
            problems.append((label, "the page did not load", requests, program.stderr()[-2000:]))
            continue
        if honoured:
            settle(1.5)
            if program.shown_windows():
                problems.append((label, "the hidden record was not honoured"))
        else:
            try:
                shown = program.wait_shown(10)
                if (shown.width, shown.height) != (440, 860):
                    problems.append((label, f"shown at {shown.width}x{shown.height}"))
            except TimeoutError:
                problems.append((label, "the window stayed hidden"))
        if program.terminate() != 0:
            problems.append((label, "exit code"))
            continue
        try:
            _, record = read_state(desktop)
            if not honoured and (record["visible"], record["width"], record["height"]) != (True, 440, 860):
                problems.append((label, f"file not replaced by the run's state: {record}"))
        except (ValueError, AssertionError, KeyError) as error:
            problems.append((label, f"file not replaced: {error!r}"))
    assert problems == []


PEER = r"""
import os, socket, sys
path, message = sys.argv[1], sys.argv[2].encode().replace(b"\\0", b"\0")
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(5)
try:
    s.connect(path)
    s.sendall(message)
    s.shutdown(socket.SHUT_WR)
    answer = s.recv(1)
except OSError as e:
    answer = ("error " + type(e).__name__).encode()
print(os.getuid(), repr(answer))
"""


def _peer(desktop, config, socket_path, uid):
    # The message of a second copy: working directory, then a zero byte before each argument.
    message = "/\\0" + config.binary + "\\0--minimized"
    done = subprocess.run(["/usr/bin/python3", "-c", PEER, socket_path, message], capture_output=True,
                          text=True, timeout=30, env={"PATH": "/usr/bin:/bin"}, cwd="/",
                          user=uid, group=uid, extra_groups=[])
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


@pytest.mark.skipif(os.geteuid() != 0, reason="running a peer as another user needs root; "
                    "the credential check itself is unit-tested")
def test_other_user_cannot_use_instance_socket(desktop, config, hub):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    program = start_shown(desktop, config)
    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden")

    socket_path = os.path.join(desktop.runtime_dir, "com.pomet.desktop-sic.sock")
    assert os.path.exists(socket_path)
    # Only inside this test: let another user reach the socket at all.
    folder = desktop.runtime_dir
    while folder not in ("/", "/tmp"):
        os.chmod(folder, os.stat(folder).st_mode | 0o011)
        folder = os.path.dirname(folder)
    os.chmod(socket_path, 0o777)

    answer = _peer(desktop, config, socket_path, 65534)
    assert answer.startswith("65534 ") and "\\x06" not in answer
    settle(1.5)
    assert program.state().withdrawn
    assert program.running()

    # The same bytes from the program's own user bring the window back and are acknowledged.
    assert _peer(desktop, config, socket_path, 0) == "0 b'\\x06'"
    program.wait_state(lambda s: s.shown, 10, "shown")


def test_sign_in_survives_restart(desktop, config, hub):
    """Cookies and local storage of the web app outlive the program, so its user stays signed in."""
    from harness.drive import start_and_load

    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    page.run("document.cookie = 'zelk_session=s3cr3t; max-age=86400; path=/; secure';"
             " localStorage.setItem('zelk-draft', '안녕'); return true;")
    assert "zelk_session=s3cr3t" in page.eval("document.cookie")
    settle(1.0)
    assert program.terminate() == 0

    mark = hub.mark()
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    document = hub.wait_request(lambda r: r.server == config.app_url and r.path == "/" and r.method == "GET",
                                after=mark, what="the page's document request")
    assert "zelk_session=s3cr3t" in document.headers.get("cookie", "")
    assert page.eval("localStorage.getItem('zelk-draft')") == "안녕"
    assert program.terminate() == 0


# --- the program's own files, and the window state at every way of ending ---------------------

OWN_FILES = (".page-state.json", ".window-state.json", "device-id")
PADDED_DEVICE = "11111111-2222-4333-8444-555555555555"


def _own_folder(desktop):
    folder = os.path.join(desktop.config_home, "com.pomet.desktop")
    os.makedirs(folder, exist_ok=True)
    return folder


def _make_unusable(path, kind):
    """`kind`: a FIFO nobody writes to, a link to /dev/zero, or 10 MiB that a reader without a
    bound would take as valid (its content, then white space)."""
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "zero":
        os.symlink("/dev/zero", path)
    else:
        content = {".page-state.json": json.dumps({"zoom": 2.0}),
                   ".window-state.json": json.dumps({"main": _record(x=300, y=200)}),
                   "device-id": PADDED_DEVICE}[os.path.basename(path)]
        with open(path, "w", encoding="utf-8") as f:
            f.write(content + " " * (10 * 1024 * 1024))


@pytest.mark.parametrize("kind", ["fifo", "zero", "big"])
def test_own_files_that_are_not_small_regular_files_mean_defaults(desktop, config, hub, kind):
    folder = _own_folder(desktop)
    for name in OWN_FILES:
        _make_unusable(os.path.join(folder, name), kind)
    from harness.drive import start_and_load

    mark = hub.mark()
    # A hidden record, honoured, would keep the window hidden.
    program, page = start_and_load(desktop, config.binary, hub, config.app_url, args=("--minimized",))
    shown = program.wait_shown(10)
    assert (shown.width, shown.height) == (440, 860)
    assert page.eval("innerWidth") == 440  # the zoom is 1
    # The scheduled update check goes out with a new identifier, which replaces the file.
    check = hub.wait_request(lambda r: r.server == config.api_url and r.path.startswith("/v1/desktop/update/"),
                             after=mark, timeout=30, what="the update check")
    device = check.headers.get("x-zelk-device")
    assert len(device) == 36 and device != PADDED_DEVICE
    with open(os.path.join(folder, "device-id"), encoding="utf-8") as f:
        assert f.read() == device
    status = open(f"/proc/{program.pid}/status").read()
    print(f"{kind}: " + " ".join(line.replace("\t", "") for line in status.splitlines() if line.startswith("VmHWM")))
    assert program.terminate() == 0

    _, record = read_state(desktop)
    assert (record["visible"], record["width"], record["height"]) == (True, 440, 860)
    assert os.path.isfile(desktop.state_file) and not os.path.islink(desktop.state_file)


def _written(desktop, **want):
    """The file's record once it holds `want` (None before)."""
    try:
        record = json.loads(desktop.read_state_file())["main"]
    except (OSError, ValueError, KeyError):
        return None
    return record if all(record[k] == v for k, v in want.items()) else None


def _move(program, x, y):
    program.x.move_resize(program.window(), x, y, 480, 700)
    return program.wait_state(lambda s: (s.frame_x, s.frame_y, s.width, s.height) == (x, y, 480, 700), 10, "moved")


def _quit_from_tray(desktop, program):
    from gi.repository import GLib
    from harness.bus import BusClient

    bus = BusClient(desktop.bus_address)
    try:
        prefix = f"org.kde.StatusNotifierItem-{program.pid}-"
        def item():
            names = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames")[0]
            return next((n for n in names if n.startswith(prefix)), None)
        name = wait_for(item, 20, "the tray item on the bus")
        _revision, (_root, _props, children) = bus.call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                                        (0, -1, []), "(iias)")
        quit_id = next(child[0] for child in children if child[1].get("label") == "종료")
        bus.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event", (quit_id, "clicked", GLib.Variant("i", 0), 0),
                 "(isvu)")
    finally:
        bus.close()


def test_the_state_follows_the_window_and_a_hidden_window_keeps_its_place(desktop, config, hub):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    program = start_shown(desktop, config)
    moved = _move(program, 600, 250)
    # Written while the program runs on, a moment after the move.
    wait_for(lambda: _written(desktop, x=moved.frame_x, y=moved.frame_y, width=480, height=700, visible=True), 10,
             "the moved place in the file")

    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden")
    wait_for(lambda: _written(desktop, visible=False), 10, "the hidden state in the file")
    _, record = read_state(desktop)
    assert (record["x"], record["y"], record["width"], record["height"]) == (moved.frame_x, moved.frame_y, 480, 700)

    _quit_from_tray(desktop, program)
    assert program.wait_exit(20) == 0
    _, record = read_state(desktop)
    assert (record["x"], record["y"], record["visible"]) == (moved.frame_x, moved.frame_y, False)

    # The next start opens where the window was.
    program = start_shown(desktop, config)
    program.wait_state(lambda s: (s.frame_x, s.frame_y, s.width, s.height) == (moved.frame_x, moved.frame_y, 480, 700),
                       10, "where it was hidden")
    assert program.terminate() == 0


@pytest.mark.parametrize("stop_signal", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
def test_a_signal_while_hidden_writes_the_hidden_place(desktop, config, hub, stop_signal):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    program = start_shown(desktop, config)
    moved = _move(program, 500, 150)
    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden")
    wait_for(lambda: _written(desktop, visible=False), 10, "the hidden state in the file")
    # What the signal's exit writes, not what was written before it.
    os.remove(desktop.state_file)

    program.proc.signal(stop_signal)
    assert program.wait_exit(20) == 0
    _, record = read_state(desktop)
    assert (record["x"], record["y"], record["visible"]) == (moved.frame_x, moved.frame_y, False)


def _end_display(session):
    xvfb = next(p for p in session.procs if p.name == "xvfb")
    xvfb.stop()


@pytest.mark.parametrize("hidden", [False, True], ids=["shown", "hidden"])
def test_the_x_server_ending_under_the_program_keeps_the_last_state(desktop, config, hub, hidden):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    program = start_shown(desktop, config)
    moved = _move(program, 420, 180)
    if hidden:
        program.close_window()
        program.wait_state(lambda s: s.withdrawn, 10, "hidden")
    wait_for(lambda: _written(desktop, x=moved.frame_x, y=moved.frame_y, visible=not hidden), 10, "the state in the file")
    # What the program writes as the display goes, not what it wrote before.
    os.remove(desktop.state_file)

    _end_display(desktop)
    program.wait_exit(20)
    _, record = read_state(desktop)
    assert (record["x"], record["y"], record["width"], record["height"], record["visible"]) == (
        moved.frame_x, moved.frame_y, 480, 700, not hidden)


def test_the_end_of_an_xfce_session_keeps_the_place(config, hub):
    """xfce4-session is not installed here: the session is XFCE's window manager and panel (the
    tray host), and its end is the X server's, as at a sign-out."""
    from harness.panel import Panel
    from harness.bus import BusClient
    from harness.session import Session

    with Session("xfce", config.artifacts, wm="xfwm4") as session:
        desktop_bus = BusClient(session.bus_address)
        try:
            Panel(session, desktop_bus).start()
            program = Program(session, config.binary)
            program.wait_shown(60)
            moved = _move(program, 380, 220)
            program.close_window()
            program.wait_state(lambda s: s.withdrawn, 10, "hidden in the panel's tray")
            wait_for(lambda: _written(session, visible=False), 10, "the hidden state in the file")
            os.remove(session.state_file)
            _end_display(session)
            program.wait_exit(20)
        finally:
            desktop_bus.close()
        _, record = read_state(session)
        assert (record["x"], record["y"], record["visible"]) == (moved.frame_x, moved.frame_y, False)

        # The next session: its X server and window manager, the program started hidden as at
        # sign-in; shown, it opens where it was.
        session._start_xvfb()
        session.env["DISPLAY"] = session.display
        session.x = type(session.x)(session.env)
        env = dict(session.env, XDG_CONFIG_DIRS="/etc/xdg", XDG_CONFIG_HOME=session.path("xfwm4-config"))
        session.spawn("xfwm4-next", ["xfwm4", "--compositor=off", "--sm-client-disable"], env=env)
        wait_for(session.x.wm_running, 20, "xfwm4 to manage the next display")
        session.start_service("watcher")
        mark = hub.mark()
        program = Program(session, config.binary, ("--minimized",))
        hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=60)
        settle(1.5)
        assert program.shown_windows() == []
        second = Program(session, config.binary)
        assert second.wait_exit(20) == 0
        program.wait_state(lambda s: s.shown and (s.frame_x, s.frame_y) == (moved.frame_x, moved.frame_y), 10,
                           "shown where it was")
        assert program.terminate() == 0


LIFECYCLE_LISTENERS = """
  const tell = (what) => navigator.sendBeacon('/lifecycle?e=' + what + '-' + document.visibilityState, '');
  document.addEventListener('visibilitychange', () => tell('visibilitychange'));
  window.addEventListener('beforeunload', () => tell('beforeunload'));
  window.addEventListener('pagehide', () => tell('pagehide'));
  window.addEventListener('unload', () => tell('unload'));
  return 'listening';
"""


@pytest.mark.parametrize("hidden_first", [False, True], ids=["shown", "hidden"])
def test_a_tray_quit_lets_the_page_hear_it_is_hidden_and_unloads(desktop, config, hub, hidden_first):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    mark = hub.mark()
    program = start_shown(desktop, config)
    page = hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=60)
    assert page.run(LIFECYCLE_LISTENERS) == "listening"
    if hidden_first:
        program.close_window()
        program.wait_state(lambda s: s.withdrawn, 10, "hidden")
        hub.wait_request(lambda r: r.path.startswith("/lifecycle?e=visibilitychange"), after=mark, timeout=10,
                         what="the page hidden")
    before_quit = hub.mark()
    _quit_from_tray(desktop, program)
    assert program.wait_exit(20) == 0
    seen = [r.path.split("=", 1)[1] for r in hub.requests_since(mark) if r.path.startswith("/lifecycle?e=")]
    quit_events = [r.path.split("=", 1)[1] for r in hub.requests_since(before_quit)
                   if r.path.startswith("/lifecycle?e=")]
    # Hidden before it unloads, whether the quit hid it or the window was in the tray already;
    # beforeunload first, while the window is still as it was.
    assert "visibilitychange-hidden" in seen, seen
    first = "beforeunload-hidden" if hidden_first else "beforeunload-visible"
    assert quit_events[0] == first, seen
    assert "pagehide-hidden" in quit_events and "unload-hidden" in quit_events, seen
    assert quit_events.index("pagehide-hidden") < quit_events.index("unload-hidden"), seen
    assert [e for e in quit_events if e.startswith("beforeunload")] == [first], seen
    # The next start shows the window as the user left it, not as the quit's hide did.
    assert read_state(desktop)[1]["visible"] is (not hidden_first)
    if not hidden_first:
        assert quit_events.index("visibilitychange-hidden") < quit_events.index("pagehide-hidden"), seen


@pytest.mark.parametrize("history", ["first entry", "after a navigation"])
def test_window_close_from_the_app_page_hides_to_the_tray(desktop, config, hub, history):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    mark = hub.mark()
    program = start_shown(desktop, config)
    page = hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=60)
    if history == "after a navigation":
        # The engine lets a script close only a window with one history entry.
        page = navigate(hub, page, config.app_url + "/second", config.app_url + "/second")
        assert page.eval("history.length") == 2
    page.fire("window.close();")
    program.wait_state(lambda s: s.withdrawn, 10, "hidden to the tray")
    wait_for(desktop.notifications, 10, "the tray notice")
    assert program.running()
    # The page stays, comes back with the window as it was, and can close it again.
    second_start(desktop, config)
    program.wait_state(lambda s: s.shown, 10, "shown again")
    assert page.eval("document.visibilityState") == "visible"
    page.fire("window.close();")
    program.wait_state(lambda s: s.withdrawn, 10, "hidden to the tray again")
    assert program.terminate() == 0


def test_window_close_from_other_pages_does_nothing(desktop, config, hub):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    mark = hub.mark()
    program = start_shown(desktop, config)
    page = hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=60)
    # A frame of the app page, of its own origin.
    url = config.app_url + "/frame-same"
    frame_mark = hub.mark()
    page.run("var f = document.createElement('iframe'); f.src = %s; document.body.appendChild(f);"
             " return true;" % json.dumps(url))
    frame = hub.wait_client(prefix=url, top=False, after=frame_mark)
    assert frame.run("window.close(); return window.closed;") is False
    settle(1.0)
    assert program.state().shown
    assert page.eval("window.closed") is False
    # A page of another origin in the window, first entry of its own or not.
    identity = navigate(hub, page, config.identity_url + "/signin", config.identity_url + "/signin")
    assert identity.run("window.close(); return window.closed;") is False
    settle(1.5)
    assert program.state().shown
    assert identity.eval("window.closed") is False
    assert desktop.notifications() == []
    assert program.terminate() == 0


LEAVE_QUESTION = "이 페이지에서 나가시겠어요? 작성 중인 내용이 저장되지 않을 수 있어요."


def _asking_page(desktop, config, hub):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    mark = hub.mark()
    program = start_shown(desktop, config)
    page = hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=60)
    assert page.run(LIFECYCLE_LISTENERS) == "listening"
    # The engine asks only for a page the user has used.
    gesture(program, page, "window.addEventListener('beforeunload', (e) => { e.preventDefault();"
                           " e.returnValue = '저장 안 됨'; });")
    return program, page


def test_a_page_that_asks_before_a_quit_gets_the_programs_question(desktop, config, hub):
    program, page = _asking_page(desktop, config, hub)
    mark = hub.mark()
    _quit_from_tray(desktop, program)
    wid, title, message, buttons = wait_for(lambda: script_dialogs(program), 15, "the leave question")[0]
    assert (title, message, buttons) == ("ZELK", LEAVE_QUESTION, ["머무르기", "나가기"])
    # Staying takes the quit back, past the time a quit has: the page stays on screen.
    program.x.activate(wid)
    program.x.key("Escape")
    wait_for(lambda: not script_dialogs(program), 10, "the question to close")
    settle(3.0)
    assert program.running() and program.state().shown
    assert page.eval("document.visibilityState") == "visible"
    assert not [r for r in hub.requests_since(mark) if r.path.startswith("/lifecycle?e=unload")]

    # Asked again at the next quit; leaving ends the program, the page unloading.
    mark = hub.mark()
    _quit_from_tray(desktop, program)
    wid = wait_for(lambda: script_dialogs(program), 15, "the leave question again")[0][0]
    program.x.activate(wid)
    program.x.key("Return")
    assert program.wait_exit(20) == 0
    seen = [r.path.split("=", 1)[1] for r in hub.requests_since(mark) if r.path.startswith("/lifecycle?e=")]
    assert "unload-hidden" in seen, seen


def test_a_page_that_asks_is_not_asked_when_hidden_in_the_tray(desktop, config, hub):
    program, page = _asking_page(desktop, config, hub)
    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden")
    mark = hub.mark()
    _quit_from_tray(desktop, program)
    # Nobody answers: the quit goes on by itself.
    assert program.wait_exit(20) == 0
    seen = [r.path.split("=", 1)[1] for r in hub.requests_since(mark) if r.path.startswith("/lifecycle?e=")]
    assert "unload-hidden" in seen, seen


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
def test_the_systems_request_to_end_lets_the_page_go_without_asking(desktop, config, hub, sig):
    # A page that would ask, on screen: nobody is asked, and the page still hears it is let go.
    program, page = _asking_page(desktop, config, hub)
    mark = hub.mark()
    program.proc.signal(sig)
    assert program.wait_exit(20) == 0
    seen = [r.path.split("=", 1)[1] for r in hub.requests_since(mark) if r.path.startswith("/lifecycle?e=")]
    assert [e for e in seen if e.startswith("beforeunload")] == ["beforeunload-visible"], seen
    assert "visibilitychange-hidden" in seen and "pagehide-hidden" in seen and "unload-hidden" in seen, seen
    assert seen.index("visibilitychange-hidden") < seen.index("pagehide-hidden") < seen.index("unload-hidden"), seen
    # The window state is written on the way out, as before.
    _text, record = read_state(desktop)
    assert record["visible"] is True
