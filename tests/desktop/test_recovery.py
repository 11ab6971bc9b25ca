"""Staying connected in the real program: a start while the app's server is unreachable shows
the program's own error page and tries again by itself (with back-off, also hidden in the tray)
until the page loads and its notifications work; the error page's button; a web process that
ends is replaced; reload and zoom keys (left to a page that handles them, zoom remembered across
a restart); a notification click while another origin's page is shown; the first window on a
small screen."""

import json
import os
import signal
import socket
import ssl
import subprocess
import threading
import time

import pytest

from harness.app import Program
from harness.bus import BusClient
from harness.drive import settle, start_and_load
from harness.panel import PANEL_HEIGHT, Panel
from desktop_kit.pki import ensure_pki
from harness.procs import wait_for, web_processes
from harness.servers import tls_context
from harness.session import Session

NOTIFICATIONS = ("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
BUTTON_RGB = (0x6C, 0x4E, 0xE3)  # the error page's "다시 시도" button


class Knocks:
    """A TCP listener on the app's address that takes each connection and drops it at once:
    the server is down, and every try of the program is counted."""

    def __init__(self, port):
        self.times = []
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("127.0.0.1", port))
        self._sock.listen(16)
        self._sock.settimeout(0.2)
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop:
            try:
                conn, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.times.append(time.monotonic())
            conn.close()

    def close(self):
        self._stop = True
        self._thread.join(timeout=5)
        self._sock.close()


@pytest.fixture
def app_down(servers, config):
    """The app origin's server stopped, a counting listener in its place; `up()` brings the
    real server back."""
    servers.stop_origin("app")
    knocks = Knocks(config.port)

    def up():
        knocks.close()
        servers.restart_origin("app")
        return time.monotonic()

    knocks.up = up
    try:
        yield knocks
    finally:
        if "app" in servers._stopped:
            knocks.close()
            servers.restart_origin("app")


def pki_of(config):
    return ensure_pki(config.pki_dir)


def tries_of(knocks):
    """The program's tries: the engine may connect twice for one (a second attempt after the
    first connection was dropped)."""
    tries = []
    for t in list(knocks.times):
        if not tries or t - tries[-1] > 0.75:
            tries.append(t)
    return tries


def report(config, name, text):
    """Figures the tests measure, kept beside the other artifacts."""
    os.makedirs(config.artifacts, exist_ok=True)
    with open(os.path.join(config.artifacts, "recovery-figures.txt"), "a", encoding="utf-8") as f:
        f.write(f"{name}: {text}\n")


def hidden_state(desktop):
    desktop.write_state_file({"main": {"width": 440, "height": 860, "x": 40, "y": 30, "prev_x": 0, "prev_y": 0,
                                       "maximized": False, "visible": False, "decorated": True,
                                       "fullscreen": False}})




def error_button(program):
    """Where the error page's button is drawn in the main window (window coordinates), or None."""
    import subprocess
    state = program.state()
    raw = subprocess.run(["import", "-window", "root", "-crop", f"{state.width}x{state.height}+{state.x}+{state.y}",
                          "-depth", "8", "rgb:-"], env=program.session.env, capture_output=True, timeout=30,
                         check=True).stdout
    xs, ys = [], []
    for n, i in enumerate(range(0, len(raw) - 2, 3)):
        if all(abs(raw[i + k] - BUTTON_RGB[k]) <= 6 for k in range(3)):
            xs.append(n % state.width)
            ys.append(n // state.width)
    if len(xs) < 500:
        return None
    return sum(xs) // len(xs), sum(ys) // len(ys)


def test_a_start_without_the_server_recovers_by_itself_while_hidden(desktop, config, hub, app_down):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    hidden_state(desktop)
    started = time.monotonic()
    program = Program(desktop, config.binary, ["--minimized"])

    # It keeps trying, less and less often: about 1 s, then doubling.
    wait_for(lambda: len(tries_of(app_down)) >= 4, 30, "four tries of the unreachable page")
    tries = [t - started for t in tries_of(app_down)]
    gaps = [b - a for a, b in zip(tries, tries[1:])]
    assert all(later > earlier * 1.4 for earlier, later in zip(gaps, gaps[1:])), tries
    assert gaps[0] < 3, tries
    assert program.shown_windows() == [], "it stays in the tray meanwhile"

    mark = hub.mark()
    up = app_down.up()
    page = hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=40)
    document = hub.wait_request(lambda r: r.server == config.app_url and r.path == "/", after=mark,
                                what="the page's document")
    report(config, "recovery after the server came back (hidden, back-off only)",
           f"{document.time - up:.2f} s after {tries[-1]:.1f} s of failed tries {['%.1f' % t for t in tries]}")
    assert program.shown_windows() == []

    # The page works: its notification reaches the desktop.
    assert page.invoke("notify", {"title": "새 메시지", "body": "돌아왔어요", "url": "/chat/1"}) == ("ok", None)
    wait_for(lambda: [n for n in desktop.notifications() if n["body"] == "돌아왔어요"], 10, "the notification")


def test_the_network_coming_back_tries_at_once(desktop, config, hub, app_down):
    """Started at sign-in before the network is up: the system's word that it is up (here
    NetworkManager's, through GIO's network monitor) brings the page without waiting for the
    back-off."""
    desktop.start_system_bus()
    desktop.start_service("network")  # no network
    env = dict(desktop.env, GIO_USE_NETWORK_MONITOR="networkmanager")
    hidden_state(desktop)
    program = Program(desktop, config.binary, ["--minimized"], env=env)
    # Tries at about 1, 2, 4 and 8 s after the first: the next is 16 s away.
    wait_for(lambda: len(tries_of(app_down)) >= 5, 40, "five tries without a network")

    mark = hub.mark()
    up = app_down.up()
    settle(0.5)
    assert hub.requests_since(mark) == [], "the server alone does not make it try"
    next_try = tries_of(app_down)[-1] + 16
    online = time.monotonic()
    desktop.bus_call_on(desktop.system_bus_address, "org.freedesktop.NetworkManager",
                        "/org/freedesktop/NetworkManager", "org.zelk.Test.SetState", "70", "4")
    hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=10)
    document = hub.wait_request(lambda r: r.server == config.app_url and r.path == "/", after=mark,
                                what="the page's document")
    report(config, "recovery after the network came up (hidden, NetworkManager via GNetworkMonitor)",
           f"{document.time - online:.2f} s (server up {online - up:.1f} s before)")
    assert document.time < next_try - 4, "it did not wait for the back-off's next try"
    assert program.shown_windows() == []


def test_a_network_service_that_hangs_does_not_hold_back_the_window(desktop, config, hub):
    """GIO's network monitor asks NetworkManager on the system bus when it is made, and waits
    for the answer (25 s when the service hangs): the program makes its monitor beside the main
    loop. (The engine's network process makes one of its own and waits; the page comes then.)"""
    desktop.start_system_bus()
    desktop.start_service("watcher")
    network = desktop.start_service("network")
    network.signal(signal.SIGSTOP)  # owns its name, answers nothing
    try:
        started = time.monotonic()
        mark = hub.mark()
        program = Program(desktop, config.binary)
        program.wait_shown(10)
        shown = time.monotonic() - started
        wait_for(lambda: [c for c in desktop.watcher_calls() if c.get("method") == "RegisterStatusNotifierItem"], 10,
                 "the tray item")
        assert time.monotonic() - started < 15, "the window and the tray waited for the service"
        page = hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=60)
        assert page.invoke("set_badge", {"count": 1}) == ("ok", None)
        report(config, "hung NetworkManager", f"window shown {shown:.2f} s, page {time.monotonic() - started:.2f} s "
                                              "after the start")
    finally:
        network.signal(signal.SIGCONT)


def test_a_certificate_the_program_does_not_trust_is_never_passed(desktop, config, hub, servers, tmp_path):
    # The app's own address, with a certificate of no authority the program knows.
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", "key.pem", "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], cwd=tmp_path, check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(tmp_path / "cert.pem", tmp_path / "key.pem")
    servers.stop_origin("app")
    try:
        servers.restart_origin("app", tls_context=context)
        mark = hub.mark()
        program = Program(desktop, config.binary)
        program.wait_shown(60)
        wait_for(lambda: error_button(program), 20, "the error page")
        settle(3)  # two more tries
        assert [r for r in hub.requests_since(mark) if r.server == config.app_url] == [], \
            "no request crossed the refused connection"
    finally:
        servers.stop_origin("app")
        servers.restart_origin("app", tls_context=tls_context(pki_of(config)))


def test_the_error_page_shows_the_cause_and_its_button_tries_at_once(desktop, config, hub, app_down):
    program = Program(desktop, config.binary)
    program.wait_shown(60)
    # Five failures: the next automatic try is 16 s away.
    wait_for(lambda: len(tries_of(app_down)) >= 5, 40, "five tries of the unreachable page")
    x, y = wait_for(lambda: error_button(program), 10, "the error page's button")
    next_try = tries_of(app_down)[-1] + 16

    mark = hub.mark()
    app_down.up()
    program.x.click(program.window(), x, y)
    hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=10)
    assert time.monotonic() < next_try - 4, "the click tried at once, not the back-off"
    assert error_button(program) is None


def test_a_server_lost_under_a_shown_page_brings_the_error_page_until_it_is_back(desktop, config, hub, servers):
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    page.run("history.pushState(null, '', '/chat/3'); return true;")
    servers.stop_origin("app")
    knocks = Knocks(config.port)
    try:
        program.x.activate(program.window())
        program.x.key("F5")
        wait_for(lambda: error_button(program), 15, "the error page")
        mark = hub.mark()
        knocks.close()
        servers.restart_origin("app")
        # Back by itself, where it was.
        hub.wait_client(prefix=config.app_url + "/chat/3", after=mark, timeout=30)
    finally:
        if "app" in servers._stopped:
            knocks.close()
            servers.restart_origin("app")


def test_failures_of_frames_and_requests_are_left_to_the_page(desktop, config, hub, servers):
    """The app's server goes away under a shown page, which then loads a frame and fetches from
    it: neither failure brings the error page, and the page is still the same once the server is
    back."""
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    program.wait_shown()
    page.run("setTimeout(function () {"
             "  var frame = document.createElement('iframe'); frame.src = '/frame?while-down';"
             "  document.body.appendChild(frame);"
             "  fetch('/data?while-down').catch(function () {});"
             "}, 1500); return true;")
    servers.stop_origin("app")
    knocks = Knocks(config.port)
    try:
        wait_for(lambda: len(tries_of(knocks)) >= 1, 10, "the frame's and the request's tries")
        settle(3)
        assert error_button(program) is None
    finally:
        knocks.close()
        servers.restart_origin("app")
    mark = hub.mark()
    # The page's harness finds the server again by itself (its requests retry).
    wait_for(lambda: page.alive(5), 30, "the page from before to answer")
    settle(1)
    assert hub.clients_since(mark) == []


def test_a_web_process_that_ends_is_replaced_three_times_a_minute(desktop, config, hub):
    desktop.start_service("watcher")
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    program.wait_shown()
    for n in range(3):
        pids = wait_for(lambda: web_processes(program), 10, "the web process")
        mark = hub.mark()
        ended = time.monotonic()
        os.kill(pids[0], signal.SIGKILL)
        page = hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=30)
        report(config, f"page back after its web process was killed ({n + 1})", f"{time.monotonic() - ended:.2f} s")
    assert page.invoke("set_badge", {"count": 2}) == ("ok", None), "the new page has the commands"

    # A fourth end within the minute: the error page stays until the user asks.
    pids = wait_for(lambda: web_processes(program), 10, "the web process")
    mark = hub.mark()
    os.kill(pids[0], signal.SIGKILL)
    wait_for(lambda: error_button(program), 15, "the error page")
    settle(3)
    assert hub.clients_since(mark) == []

    # The error page's own process ends too: the error page comes back in a new one (a window
    # without a process keeps its last picture, and neither its button nor a key does anything).
    (error_process,) = wait_for(lambda: web_processes(program), 10, "the error page's web process")
    os.kill(error_process, signal.SIGKILL)
    wait_for(lambda: [p for p in web_processes(program) if p != error_process], 15,
             "a web process for the error page again")
    settle(1)
    assert hub.clients_since(mark) == [], "still waiting for the user"
    # Closed to the tray and brought back by a second start, as on any page.
    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden in the tray")
    assert Program(desktop, config.binary).wait_exit(20) == 0
    program.wait_state(lambda s: s.shown, 10, "shown again")
    program.x.activate(program.window())
    program.x.key("F5")
    hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=20)


def document_requests(hub, config, mark):
    return [r for r in hub.requests_since(mark) if r.server == config.app_url and r.method == "GET"
            and not r.path.startswith("/__zelk/") and r.path != "/favicon.ico"]


def test_reload_keys_unless_the_page_takes_them(desktop, config, hub):
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    program.x.activate(program.window())
    headers = {}
    for keys in ("F5", "ctrl+r", "ctrl+shift+r"):
        mark = hub.mark()
        program.x.key(keys)
        page = hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=15)
        headers[keys] = document_requests(hub, config, mark)[0].headers
    assert headers["ctrl+shift+r"].get("cache-control") == "no-cache", headers["ctrl+shift+r"]
    assert headers["F5"].get("cache-control") != "no-cache", headers["F5"]

    page.run("window.addEventListener('keydown', function (e) {"
             "  if (e.key === 'F5' || (e.ctrlKey && (e.key === 'r' || e.key === 'R'))) e.preventDefault(); });"
             " return true;")
    mark = hub.mark()
    for keys in ("F5", "ctrl+r", "ctrl+shift+r"):
        program.x.key(keys)
    settle(2)
    assert hub.clients_since(mark) == [] and document_requests(hub, config, mark) == []
    assert page.alive()


def page_zoom_file(desktop):
    return os.path.join(desktop.config_home, "com.pomet.desktop", ".page-state.json")


def test_zoom_keys_and_the_zoom_survives_a_restart(desktop, config, hub):
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    program.x.activate(program.window())
    width = page.eval("innerWidth")

    def zoomed(keys, level):
        program.x.key(keys)
        want = round(width / level)
        wait_for(lambda: abs(page.eval("innerWidth") - want) <= 2, 10, f"the page at zoom {level} after {keys}")

    zoomed("ctrl+plus", 1.1)
    zoomed("ctrl+equal", 1.25)
    zoomed("ctrl+minus", 1.1)
    zoomed("ctrl+0", 1.0)
    zoomed("ctrl+minus", 0.9)
    zoomed("ctrl+KP_Subtract", 0.8)
    with open(page_zoom_file(desktop), encoding="utf-8") as f:
        assert json.load(f) == {"zoom": 0.8}

    # A page that uses the key itself keeps it.
    page.run("window.addEventListener('keydown', function (e) { if (e.ctrlKey && e.key === '0') e.preventDefault(); });"
             " return true;")
    program.x.key("ctrl+0")
    settle(1.5)
    assert abs(page.eval("innerWidth") - round(width / 0.8)) <= 2
    assert program.terminate() == 0

    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    assert abs(page.eval("innerWidth") - round(width / 0.8)) <= 2


def click_notification(desktop, notification_id):
    desktop.bus_call(NOTIFICATIONS[0], NOTIFICATIONS[1], "org.zelk.Test.EmitActionInvoked",
                     str(notification_id), "'default'")


def test_a_notification_click_on_another_origins_page_lands_on_the_app(desktop, config, hub):
    desktop.start_service("notifications")
    desktop.start_service("watcher")
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    assert page.invoke("notify", {"title": "t", "body": "새 메시지", "url": "/chat/7?from=note"}) == ("ok", None)
    (shown,) = wait_for(lambda: desktop.notifications(), 10, "the notification")

    mark = hub.mark()
    page.fire("location.assign(%s);" % json.dumps(config.identity_url + "/signin?step=1"))
    sign_in = hub.wait_client(prefix=config.identity_url + "/", after=mark, timeout=30)
    sign_in.run("window.addEventListener('zelk-desktop-open', function (e) {"
                " navigator.sendBeacon('/__zelk/bye', JSON.stringify({client: 'saw ' + e.detail})); });"
                " return true;")

    mark = hub.mark()
    click_notification(desktop, shown["id"])
    hub.wait_client(prefix=config.app_url + "/chat/7?from=note", after=mark, timeout=20)
    to_identity = [r for r in hub.requests_since(mark) if r.server == config.identity_url]
    assert not [r for r in to_identity if "chat" in r.path or b"chat" in r.body], to_identity


def test_the_first_window_fits_a_small_screen(config, hub):
    """Under XFCE's window manager with a panel across the top of a 1280×800 screen: the window
    fits into what the panel leaves (the work area), not into the screen."""
    with Session("small", config.artifacts, screen="1280x800", wm="xfwm4") as small:
        bus = BusClient(small.bus_address)
        try:
            Panel(small, bus).start()
            top = PANEL_HEIGHT

            def within(s):
                return (s if s.x + s.width <= 1280 and s.y + s.height <= 800 and s.frame_x >= 0
                        and s.frame_y >= top else None)

            program = Program(small, config.binary)
            program.wait_shown(60)
            state = wait_for(lambda: within(program.state()), 10, "the window within the work area")
            assert state.height < 860 - top and state.width == 440
            assert program.terminate() == 0

            # A saved place half off the screen, and too tall for it: moved in and shrunk.
            small.write_state_file({"main": {"width": 440, "height": 900, "x": 1100, "y": 200, "prev_x": 0,
                                             "prev_y": 0, "maximized": False, "visible": True, "decorated": True,
                                             "fullscreen": False}})
            program = Program(small, config.binary)
            program.wait_shown(60)
            state = wait_for(lambda: within(program.state()), 10, "the saved window within the work area")
            assert state.width == 440 and state.height < 900 - top
        finally:
            bus.close()
