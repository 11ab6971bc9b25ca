"""The app page through hostile and broken servers in the real program: a server that answers
the document and then resets the connection gets the growing back-off, a server error (502, 503
with Retry-After) gets the program's error page and its tries until the page is back, another
origin's server error is left to that page, full screen is given back when the web process ends
under it, and the error page loaded with a query the program never gives shows only its own
generic sentence."""

import json
import os
import signal
import socket
import struct
import subprocess
import time

from harness.app import Program
from harness.drive import gesture, settle, start_and_load
from harness.procs import wait_for, web_processes
from harness.servers import HARNESS_PAGE

BUTTON_RGB = (0x6C, 0x4E, 0xE3)  # the error page's "다시 시도" button


def report(config, name, text):
    """Figures the tests measure, kept beside the other artifacts."""
    os.makedirs(config.artifacts, exist_ok=True)
    with open(os.path.join(config.artifacts, "failures-figures.txt"), "a", encoding="utf-8") as f:
        f.write(f"{name}: {text} (load {os.getloadavg()[0]:.2f})\n")


def document_tries(hub, config, mark=None):
    """The program's loads of the app page's document: the engine may ask twice for one (again
    at once on a dropped connection)."""
    tries = []
    for r in hub.requests_since(mark):
        if r.server == config.app_url and r.path == "/" and r.method == "GET":
            if not tries or r.time - tries[-1] > 0.75:
                tries.append(r.time)
    return tries


def window_pixels(program):
    state = program.state()
    return subprocess.run(["import", "-window", "root", "-crop", f"{state.width}x{state.height}+{state.x}+{state.y}",
                           "-depth", "8", "rgb:-"], env=program.session.env, capture_output=True, timeout=30,
                          check=True).stdout


def error_button(program):
    """Where the error page's button is drawn (window coordinates), or None."""
    raw = window_pixels(program)
    width = program.state().width
    xs, ys = [], []
    for n, i in enumerate(range(0, len(raw) - 2, 3)):
        if all(abs(raw[i + k] - BUTTON_RGB[k]) <= 6 for k in range(3)):
            xs.append(n % width)
            ys.append(n // width)
    if len(xs) < 500:
        return None
    return sum(xs) // len(xs), sum(ys) // len(ys)




def reset_after_the_document_starts(handler):
    """Answers 200 with the start of a document, then resets the connection (RST)."""
    handler.send_response(200)
    handler.send_header("Content-Type", "text/html; charset=utf-8")
    handler.send_header("Content-Length", "200000")
    handler.send_header("Cache-Control", "no-store")
    handler.end_headers()
    handler.wfile.write(b"<!doctype html><html><body><p>" + b"x" * 4096)
    handler.wfile.flush()
    time.sleep(0.3)
    handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    handler.connection.close()
    raise ConnectionResetError("reset on purpose")


def test_a_server_that_resets_after_the_commit_gets_the_growing_back_off(desktop, config, hub):
    hub.routes["/"] = reset_after_the_document_starts
    mark = hub.mark()
    program = Program(desktop, config.binary)
    program.wait_shown(60)
    first = wait_for(lambda: document_tries(hub, config, mark), 30, "the first load")[0]
    # 1, 2, 4, 8, 16 and 32 s apart: seven tries in the first 65 s, as for a server that is down.
    while time.monotonic() < first + 65:
        time.sleep(1)
    tries = [t - first for t in document_tries(hub, config, mark)]
    within = [t for t in tries if t <= 65]
    report(config, "loads of a document that resets after its start, in 65 s", f"{len(within)} at "
           f"{['%.1f' % t for t in within]}")
    gaps = [b - a for a, b in zip(within, within[1:])]
    assert len(within) >= 5, tries
    assert gaps[0] < 3, tries
    assert all(later > earlier * 1.4 for earlier, later in zip(gaps, gaps[1:])), tries
    wait_for(lambda: error_button(program), 10, "the error page, not the broken document")


def test_a_server_error_shows_the_error_page_until_the_app_page_is_back_by_itself(desktop, config, hub):
    answers = [(503, {"Retry-After": "4"}), (502, {}), (502, {})]
    seen = []

    def failing(handler):
        seen.append(time.monotonic())
        if len(seen) > len(answers):
            hub.routes.pop("/", None)
            return handler._send(200, HARNESS_PAGE.encode(), "text/html; charset=utf-8")
        status, extra = answers[len(seen) - 1]
        body = (f"<html><body><h1>{status} Bad Gateway</h1><script>navigator.sendBeacon('/ran-the-error-answer');"
                "</script></body></html>").encode()
        return handler._send(status, body, "text/html; charset=utf-8", extra)

    hub.routes["/"] = failing
    mark = hub.mark()
    program = Program(desktop, config.binary)
    program.wait_shown(60)
    wait_for(lambda: len(seen) >= 1, 30, "the first answer")
    wait_for(lambda: error_button(program), 4, "the error page in the answer's place")
    # Until the server is well, each answer brings the error page and a later try.
    wait_for(lambda: len(seen) >= len(answers), 40, "the tries after the server errors")
    healthy = time.monotonic()
    hub.routes.pop("/", None)
    page = hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=40)
    gaps = [b - a for a, b in zip(seen, seen[1:])]
    report(config, "server errors 503 (Retry-After: 4), 502, 502, then healthy",
           f"tries {['%.1f' % (t - seen[0]) for t in seen]}, page back {time.monotonic() - healthy:.2f} s "
           "after the server was well")
    assert gaps[0] >= 3.5, f"Retry-After was not honoured: {gaps}"
    assert gaps[1] < gaps[0], gaps
    assert [r for r in hub.requests_since(mark) if r.path == "/ran-the-error-answer"] == [], \
        "nothing of the error answer ran"
    assert error_button(program) is None
    # The page is the program's again: its commands work.
    assert page.invoke("set_badge", {"count": 1}) == ("ok", None)


def test_a_server_error_of_another_origin_is_that_pages(desktop, config, hub):
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    hub.routes["/down"] = (502, "text/html; charset=utf-8",
                           "<html><body><script>navigator.sendBeacon('/ran-the-502');</script>502</body></html>")
    mark = hub.mark()
    page.fire("location.assign(%s);" % json.dumps(config.identity_url + "/down"))
    hub.wait_request(lambda r: r.server == config.identity_url and r.path == "/ran-the-502", after=mark,
                     timeout=20, what="the other origin's answer to run")
    settle(2)
    assert error_button(program) is None
    assert len([r for r in hub.requests_since(mark) if r.path == "/down"]) == 1, "no tries of the program's"


def _hints(program):
    return program.x._run("xprop", "-id", str(program.window()), "WM_NORMAL_HINTS").stdout


def test_full_screen_is_given_back_when_the_web_process_ends(desktop, config, hub):
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    program.wait_shown()
    program.x.move_resize(program.window(), 300, 120, 460, 700)
    program.wait_state(lambda s: s.width == 460 and s.frame_x >= 250, 10, "moved and resized")
    settle(1)
    before = program.state()
    gesture(program, page,
            "var v = document.createElement('video'); v.id = 'clip'; v.style.cssText = 'width:100%;background:#000';"
            " document.body.appendChild(v);"
            " window.__fs = v.requestFullscreen().then(function () { return 'ok'; }, function (e) { return e.name; });")
    assert page.run("return await window.__fs;") == "ok"
    program.wait_state(lambda s: (s.width, s.height) == (1280, 1024), 15, "as large as the screen")

    mark = hub.mark()
    for pid in web_processes(program):
        os.kill(pid, signal.SIGKILL)
    hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=30)
    after = program.wait_state(lambda s: "_NET_WM_STATE_FULLSCREEN" not in s.net_wm_state and s.width < 1280,
                               15, "out of full screen")
    assert (after.frame_x, after.frame_y, after.width, after.height) == \
        (before.frame_x, before.frame_y, before.width, before.height)
    hints = _hints(program)
    assert "program specified minimum size: 360 by 560" in hints
    assert "program specified maximum size: 560 by 4000" in hints


def test_the_error_page_takes_only_the_programs_causes_and_delays(desktop, config, hub):
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    program.wait_shown()
    to = "&to=" + config.app_url.replace(":", "%3A").replace("/", "%2F") + "%2F"

    def shown(query):
        """The window's picture of the error page at `query`, after which it is back on the app."""
        nonlocal page
        mark = hub.mark()
        page.fire("location.assign(%s);" % json.dumps("zelk://localhost/error.html?" + query))
        x, y = wait_for(lambda: error_button(program), 15, f"the error page for {query}")
        settle(1.5)
        picture = window_pixels(program)
        program.x.click(program.window(), x, y)
        page = hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=20)
        return picture

    generic = shown("cause=unreachable" + to)
    assert shown("cause=server&next=30" + to) != generic, "the pictures tell the causes apart"
    hostile = {
        "cause=constructor&next=999999999997" + to: "a name every object has, an absurd countdown",
        "cause=__proto__&next=61" + to: "one second past the longest wait",
        "cause=toString&next=-5&to=javascript%3Aalert(1)": "a negative countdown, a script address",
        "cause=&next=1e3" + to: "no cause, a countdown in another notation",
    }
    for query, what in hostile.items():
        assert shown(query) == generic, what
