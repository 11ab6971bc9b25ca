"""Higher-level moves on the program's page: starting the program and waiting for its page,
navigating the main window, and user-gesture actions made with a real click."""

import base64
import json
import time

from .app import Program


def start_and_load(session, binary, hub, app_url, args=(), timeout=60):
    """Starts the program and waits until its page on the app origin is up."""
    mark = hub.mark()
    program = Program(session, binary, args)
    page = hub.wait_client(prefix=app_url + "/", after=mark, timeout=timeout)
    return program, page


def navigate(hub, page, url, expect_prefix, timeout=30):
    """Makes the page navigate the main window to `url` and returns the page that loads there."""
    mark = hub.mark()
    page.fire("location.assign(%s);" % json.dumps(url))
    return hub.wait_client(prefix=expect_prefix, after=mark, timeout=timeout)


def ensure_app_page(hub, page, app_url):
    """The page itself if it is alive on the app origin, otherwise a fresh app page."""
    if page is not None and not page.gone and page.href.startswith(app_url + "/") and page.alive(3):
        return page
    latest = hub.wait_client(after=None, timeout=10)
    return navigate(hub, latest, app_url + "/", app_url + "/")


def gesture(program, page, body, timeout=10):
    """Runs `body` (JS; `ev` is the click event) inside a real click on the page."""
    seen = page.arm_gesture(body)
    wid = program.window()
    state = program.x.state(wid)
    program.x.click(wid, max(10, state.width // 2), max(10, state.height // 2))
    page.wait_gesture(seen, timeout)


def settle(seconds=1.0):
    """Leaves time for something that must not happen to show up."""
    time.sleep(seconds)


def drag_onto_page(program, source_window):
    """Drags with the real pointer from `source_window` (a drag source of its own) onto the middle
    of the program's page, in steps, and lets go there."""
    x = program.x
    source, target = x.state(source_window), x.state(program.window())
    start = (source.x + 100, source.y + 100)
    end = (target.x + target.width // 2, target.y + target.height // 2)
    x._run("xdotool", "mousemove", str(start[0]), str(start[1]), check=True)
    x._run("xdotool", "mousedown", "1", check=True)
    for step in range(1, 21):
        x._run("xdotool", "mousemove", str(start[0] + (end[0] - start[0]) * step // 20),
               str(start[1] + (end[1] - start[1]) * step // 20), check=True)
        time.sleep(0.05)
    time.sleep(0.3)
    x._run("xdotool", "mousemove", str(end[0] + 5), str(end[1] + 5), check=True)
    time.sleep(0.3)
    x._run("xdotool", "mouseup", "1", check=True)


def script_dialogs(program):
    """The program's dialogs on screen that carry their texts (test builds):
    [(window, title, message, buttons)]."""
    found = []
    for wid in program.shown_windows():
        out = program.x._run("xprop", "-id", str(wid), "_ZELK_TEST_DIALOG").stdout
        if "=" not in out or '"' not in out:
            continue
        parts = [base64.b64decode(p).decode() for p in out.split('"')[1].split()]
        title = program.x._run("xdotool", "getwindowname", str(wid)).stdout.rstrip("\n")
        found.append((wid, title, parts[0], parts[1:]))
    return found
