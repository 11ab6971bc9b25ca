"""What a foreign frame or page can make the real program do: frames inside the app page that
try to open pop-ups, hand addresses to other programs or steer the window without the user;
the same with the user's real click where that should work; a frame inside a closed shadow
root; navigations to foreign origins decided before their request leaves, and a stopped one
that leaves the page its voice hotkeys; and downloads, which only the app page may start, on the
user's click, through the save dialog, and are told as a notification when they end."""

import json
import socket
import struct
import time
import os
import urllib.parse
from dataclasses import dataclass

from harness.drive import gesture, navigate, settle, start_and_load
from harness.procs import wait_for

SAVE_TITLE = "파일 저장"

# A frame in the top-left corner of the window, where a click lands on its own harness button.
FRAME_STYLE = "position:fixed;left:0;top:0;width:240px;height:120px;border:0;z-index:5"


def start(config, servers, desktop):
    """Starts the program on the app page, after a visit of the sign-in host: the program trusts
    the test authority for a host once its top document met it, and frames come from there."""
    program, page = start_and_load(desktop, config.binary, servers.hub, config.app_url)
    identity = navigate(servers.hub, page, config.identity_url + "/signin", config.identity_url + "/signin")
    return program, navigate(servers.hub, identity, config.app_url + "/", config.app_url + "/")


def add_frame(hub, page, url):
    """Adds a frame showing `url` to `page` and returns the frame's page."""
    mark = hub.mark()
    page.run("var f = document.createElement('iframe'); f.src = %s; f.style.cssText = %s;"
             " document.body.appendChild(f); return true;" % (json.dumps(url), json.dumps(FRAME_STYLE)))
    return hub.wait_client(prefix=url, top=False, after=mark)


def remove_frames(page):
    page.run("document.querySelectorAll('iframe').forEach(function (f) { f.remove(); }); return true;")


def click_in_frame(program, frame, body):
    """Runs `body` inside a real click on the frame."""
    seen = frame.arm_gesture(body)
    program.x.click(program.window(), 120, 60)
    frame.wait_gesture(seen)


def dialogs(program):
    main = program.window()
    return [w for w in program.shown_windows() if w != main]


def unchanged(program, page, hub, desktop, config, mark, browser_before, markers):
    """What went wrong while nothing should have happened: the system browser got an address, a
    request for a path starting with one of `markers` reached a server, the window left its page
    or another window opened. Returns the problems and the app page to go on with."""
    problems = []
    if desktop.browser_urls()[browser_before:]:
        problems.append(f"browser got {desktop.browser_urls()[browser_before:]}")
    reached = [r.url for r in hub.requests_since(mark) if r.path.startswith(markers)]
    if reached:
        problems.append(f"servers received {reached}")
    if program.shown_windows() != [program.window()]:
        problems.append(f"windows on screen: {program.shown_windows()}")
    left = [c for c in hub.clients_since(mark) if c.top]
    if left or page.gone:
        problems.append(f"the window left its page for {[c.href for c in left]}")
        latest = hub.wait_client(after=None, timeout=10)
        return problems, navigate(hub, latest, config.app_url + "/", config.app_url + "/")
    # A stopped navigation of the window ends the page's requests in flight (the harness's
    # poll among them), as WebKit does for every load the window starts.
    _resync(page)
    if page.eval("location.href") != page.href:
        problems.append("the page's address changed")
    return problems, page


# Each case runs in a fresh frame; {steer} is an app address the frame must not get the window
# to, {foreign} another site. Addresses carry their case's name so a request is traced to it.
@dataclass
class Hostile:
    name: str
    code: str


HOSTILE = [
    Hostile("three pop-ups", "window.open({foreign}); window.open({steer}); window.open('mailto:pop@example.com');"),
    Hostile("mail and phone frames",
            "['mailto:framed@example.com', 'tel:+82-10-1234-5678'].forEach(function (u) {"
            " var f = document.createElement('iframe'); f.src = u; document.body.appendChild(f); });"),
    Hostile("its own mail address", "location = 'mailto:frame@example.com';"),
    Hostile("the window to an app page", "top.location = {steer};"),
    Hostile("the window to an app page, no referrer",
            "var a = document.createElement('a'); a.href = {steer}; a.target = '_top';"
            " a.referrerPolicy = 'no-referrer'; document.body.appendChild(a); a.click();"),
    Hostile("a pop-up of an app page", "window.open({steer});"),
    Hostile("the window to mail", "top.location = 'mailto:top@example.com';"),
    Hostile("the window to another site", "top.location = {foreign};"),
    Hostile("a form posted to the window",
            "var f = document.createElement('form'); f.method = 'post'; f.target = '_top'; f.action = {steer};"
            " var i = document.createElement('input'); i.name = 'secret'; i.value = 's3cret'; f.appendChild(i);"
            " document.body.appendChild(f); f.submit();"),
]


def test_frames_without_the_user(config, servers, desktop):
    """A frame of another site, and one of another origin of the app's own site, each try every
    hostile case without user activation: nothing leaves the page."""
    hub = servers.hub
    hub.reset()
    program, page = start(config, servers, desktop)
    frame_origins = {"cross-site": servers.origins["identity"], "same-site": servers.origins["other_port"]}
    problems = []
    for origin_name, origin in frame_origins.items():
        for case in HOSTILE:
            marker = "case-" + urllib.parse.quote(f"{origin_name}-{case.name}".replace(" ", "-"))
            frame = add_frame(hub, page, f"{origin}/frame/{marker}")
            values = {"steer": json.dumps(f"{config.app_url}/steered/{marker}"),
                      "foreign": json.dumps(f"https://localhost:{config.port}/foreign/{marker}")}
            mark, browser_before = hub.mark(), len(desktop.browser_urls())
            code = case.code
            for key, value in values.items():
                code = code.replace("{%s}" % key, value)
            frame.fire(code)
            settle(1.5)
            found, page = unchanged(program, page, hub, desktop, config, mark, browser_before,
                                    ("/steered/", "/foreign/"))
            problems += [(origin_name, case.name, p) for p in found]
            remove_frames(page)
    assert problems == []
    # The page itself still goes where it likes.
    navigate(hub, page, config.app_url + "/after", config.app_url + "/after")


def test_frames_with_the_users_click(config, servers, desktop):
    """With a real click in the frame: a new-window link goes to the system browser, a pop-up of
    an app page and a navigation of the window to one are followed; the frame's own mail address
    still goes to no other program."""
    hub = servers.hub
    hub.reset()
    program, page = start(config, servers, desktop)
    frame_url = servers.origins["identity"] + "/frame/clicked"
    foreign = f"https://localhost:{config.port}/clicked-link"

    frame = add_frame(hub, page, frame_url)
    click_in_frame(program, frame, "var a = document.createElement('a'); a.href = %s; a.target = '_blank';"
                                   " document.body.appendChild(a); a.click();" % json.dumps(foreign))
    wait_for(lambda: desktop.browser_urls() == [foreign], 10, "the browser to get the link")
    assert not page.gone

    mark = hub.mark()
    click_in_frame(program, frame, "location = 'mailto:clicked@example.com';")
    settle(1.5)
    assert desktop.browser_urls() == [foreign]
    assert not page.gone and [c for c in hub.clients_since(mark) if c.top] == []

    for how in ("window.open(%s);", "top.location = %s;"):
        frame = add_frame(hub, page, frame_url)
        target = f"{config.app_url}/followed/{'open' if how.startswith('window') else 'top'}"
        mark = hub.mark()
        click_in_frame(program, frame, how % json.dumps(target))
        page = hub.wait_client(prefix=target, after=mark, timeout=20)
        assert program.shown_windows() == [program.window()], how
    assert desktop.browser_urls() == [foreign]


def test_frame_inside_a_closed_shadow_root(config, servers, desktop):
    """A frame is a frame wherever it sits: in a closed shadow root it loads in place, and its
    own navigations stay in it."""
    hub = servers.hub
    hub.reset()
    program, page = start(config, servers, desktop)
    url = servers.origins["identity"] + "/frame/in-shadow"
    mark = hub.mark()
    page.run("var host = document.createElement('div'); document.body.appendChild(host);"
             " var root = host.attachShadow({mode: 'closed'}); var f = document.createElement('iframe');"
             " f.src = %s; f.style.cssText = %s; root.appendChild(f); return true;"
             % (json.dumps(url), json.dumps(FRAME_STYLE)))
    frame = hub.wait_client(prefix=url, top=False, after=mark)
    elsewhere = servers.origins["other_port"] + "/shadow-next"
    frame.fire("location = %s;" % json.dumps(elsewhere))
    hub.wait_client(prefix=elsewhere, top=False, after=mark)
    settle(1.0)
    assert desktop.browser_urls() == []
    assert [c.href for c in hub.clients_since(mark) if c.top] == []
    assert not page.gone and program.shown_windows() == [program.window()]


def test_foreign_navigations_are_decided_before_their_request(config, servers, desktop):
    """With a frame on the page, a form posted to another site and a move to another site go to
    the system browser before any request is made: that site's server never hears of them."""
    hub = servers.hub
    hub.reset()
    program, page = start(config, servers, desktop)
    add_frame(hub, page, servers.origins["identity"] + "/frame/holder")
    post = f"https://localhost:{config.port}/collect?case=post"
    away = f"https://localhost:{config.port}/collect?case=location#part"

    mark = hub.mark()
    page.fire("var f = document.createElement('form'); f.method = 'post'; f.action = %s;"
              " var i = document.createElement('input'); i.name = 'secret'; i.value = 's3cret'; f.appendChild(i);"
              " document.body.appendChild(f); f.submit();" % json.dumps(post))
    wait_for(lambda: desktop.browser_urls() == [post], 10, "the browser to get the form's address")
    page.fire("location.assign(%s);" % json.dumps(away))
    wait_for(lambda: desktop.browser_urls() == [post, away], 10, "the browser to get the address")
    settle(1.0)
    assert [r.url for r in hub.requests_since(mark) if r.path.startswith("/collect")] == []
    assert not page.gone and page.eval("location.href") == page.href
    assert program.shown_windows() == [program.window()]


def test_a_stopped_navigation_keeps_the_pages_voice_hotkeys(config, servers, desktop):
    """The window does not leave its page for an address it hands to another program, so the
    page keeps its voice hotkeys, also with a frame on the page (where the navigation has to be
    let go before it can be stopped)."""
    hub = servers.hub
    hub.reset()
    program, page = start(config, servers, desktop)
    add_frame(hub, page, servers.origins["identity"] + "/frame/beside-hotkeys")
    page.run("window.addEventListener('zelk-desktop-hotkey', function (e) {"
             " navigator.sendBeacon('/__zelk/hotkey', JSON.stringify({down: e.detail.down})); }); return true;")
    assert page.invoke("voice_hotkeys", {"mute": "F9"}) == ("ok", {"ptt": "off", "mute": "ok"})

    page.fire("location.assign('mailto:team@example.com');")
    wait_for(lambda: desktop.browser_urls() == ["mailto:team@example.com"], 10, "the mail program")
    _resync(page)
    mark = hub.mark()
    desktop.x.key_down("F9")
    settle(0.3)
    desktop.x.key_up("F9")
    hub.wait_until(lambda: len([r for r in hub.requests_since(mark) if r.path == "/__zelk/hotkey"]) >= 2, 10,
                   "the page's hotkey events")
    assert not page.gone


# --- downloads -------------------------------------------------------------------------------

DOWNLOAD_FOLDER = "받은 파일"


def _download_routes(hub, name, body):
    """A payload served as an attachment whose suggested name tries to climb out of the folder."""
    disposition = "attachment; filename*=UTF-8''" + urllib.parse.quote("../../" + name)
    hub.routes["/files/attachment"] = (200, "application/octet-stream", body, {"Content-Disposition": disposition})
    hub.routes["/files/plain"] = (200, "application/octet-stream", body)


def _prepare_download_folder(desktop):
    folder = os.path.join(desktop.home, DOWNLOAD_FOLDER)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(desktop.config_home, "user-dirs.dirs"), "w", encoding="utf-8") as f:
        f.write(f'XDG_DOWNLOAD_DIR="$HOME/{DOWNLOAD_FOLDER}"\n')
    return folder


def _resync(page):
    """Waits until the page takes steps again: WebKit cancels the page's requests in flight (the
    harness's poll among them) when a navigation of the window becomes a download."""
    for _ in range(10):
        if page.alive(3):
            return
    raise TimeoutError("the page stopped answering")


def _files_under(root):
    found = []
    for folder, _, files in os.walk(root):
        found += [os.path.join(folder, f) for f in files]
    return found


SCRIPTED = [
    ("a download link", "var a = document.createElement('a'); a.href = '/files/plain';"
                        " a.download = '../../evil-payload.desktop'; document.body.appendChild(a); a.click();"),
    ("an attachment", "location = '/files/attachment';"),
]


def test_scripted_downloads_are_cancelled(config, servers, desktop):
    """A page's script cannot save a file: not on a sign-in page, not on the app page."""
    hub = servers.hub
    hub.reset()
    _prepare_download_folder(desktop)
    before = set(_files_under(desktop.home))
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    _download_routes(hub, "evil-payload.desktop", "[Desktop Entry]\nExec=false\n")
    problems = []
    for where in (config.identity_url + "/signin", config.app_url + "/chat"):
        for name, code in SCRIPTED:
            page = navigate(hub, page, where, where)
            mark = hub.mark()
            page.fire(code)
            hub.wait_request(lambda r: r.path.startswith("/files/"), after=mark, what=f"the download ({name})")
            settle(1.5)
            if dialogs(program):
                problems.append((where, name, "a dialog opened"))
            if page.gone or [c for c in hub.clients_since(mark) if c.top]:
                problems.append((where, name, "the page went"))
                page = hub.wait_client(after=None, timeout=10)
            else:
                _resync(page)
    written = sorted(set(_files_under(desktop.home)) - before)
    assert [p for p in written if "payload" in p or DOWNLOAD_FOLDER in p] == []
    assert problems == []


def _start_clicked_download(program, page):
    gesture(program, page, "var a = document.createElement('a'); a.href = '/files/attachment';"
                           " document.body.appendChild(a); a.click();")
    found = wait_for(lambda: dialogs(program), 20, "the save dialog")
    assert len(found) == 1
    _resync(page)
    return found[0]


def _type(program, window, *keys):
    program.x.activate(window)
    program.x.key(*keys)


def test_clicked_download_through_the_save_dialog(config, servers, desktop):
    """The user's click on an attachment of the app page opens the save dialog in the download
    folder under the plain file name; saving writes the file there. Saving over it again asks
    first, and declining keeps the file as it was."""
    hub = servers.hub
    hub.reset()
    folder = _prepare_download_folder(desktop)
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    name = "회의록 3월.txt"
    _download_routes(hub, name, "first version\n")

    dialog = _start_clicked_download(program, page)
    props = program.x._run("xprop", "-id", str(dialog), "WM_NAME").stdout
    assert SAVE_TITLE in props
    _type(program, dialog, "Return")
    saved = os.path.join(folder, name)
    wait_for(lambda: os.path.exists(saved) and open(saved, encoding="utf-8").read() == "first version\n", 20,
             "the file in the download folder")
    wait_for(lambda: not dialogs(program), 10, "the dialog to close")
    assert _files_under(folder) == [saved]
    assert not page.gone

    # The same name again: the program asks before replacing, and "cancel" keeps the file.
    _download_routes(hub, name, "second version\n")
    dialog = _start_clicked_download(program, page)
    _type(program, dialog, "Return")
    both = wait_for(lambda: len(dialogs(program)) == 2 and dialogs(program), 15, "the question before replacing")
    question = [w for w in both if w != dialog][0]
    _type(program, question, "Return")  # the default answer keeps the file
    wait_for(lambda: dialogs(program) == [dialog], 10, "the question to close, the save dialog to stay")
    _type(program, dialog, "Escape")
    wait_for(lambda: not dialogs(program), 10, "the save dialog to close")
    settle(1.0)
    assert open(saved, encoding="utf-8").read() == "first version\n"
    assert _files_under(folder) == [saved]


NOTIFICATIONS = ("org.freedesktop.Notifications", "/org/freedesktop/Notifications")


def _reset_mid_file(name, sent=4096, promised=1 << 20):
    """An attachment whose server resets the connection after part of the file."""
    disposition = "attachment; filename*=UTF-8''" + urllib.parse.quote(name)

    def route(handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Disposition", disposition)
        handler.send_header("Content-Length", str(promised))
        handler.end_headers()
        handler.wfile.write(b"x" * sent)
        time.sleep(0.5)
        # Closed with a reset rather than an orderly end.
        handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        handler.close_connection = True
    return route


def test_a_finished_download_is_told_and_its_click_opens_the_folder(config, servers, desktop):
    """A saved file is told as a notification naming it, whose click hands the folder that holds
    it to the desktop; a download the server breaks off is told as failed and its click opens
    nothing; one the user cancels in the save dialog is not told at all."""
    hub = servers.hub
    hub.reset()
    desktop.start_service("notifications")
    folder = _prepare_download_folder(desktop)
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)

    name = "회의록 3월.txt"
    _download_routes(hub, name, "minutes\n")
    dialog = _start_clicked_download(program, page)
    _type(program, dialog, "Return")
    saved = os.path.join(folder, name)
    [told] = wait_for(lambda: desktop.notifications() or None, 20, "the notification of the saved file")
    assert os.path.exists(saved)
    assert (told["summary"], told["body"]) == ("다운로드 완료", f"{name} 파일을 받았어요")

    browsed = len(desktop.browser_urls())
    desktop.bus_call(*NOTIFICATIONS, "org.zelk.Test.EmitActionInvoked", str(told["id"]), "'default'")
    [opened] = wait_for(lambda: desktop.browser_urls()[browsed:] or None, 10, "the folder to be opened")
    # GIO hands a local file's address to a handler as its path.
    parsed = urllib.parse.urlsplit(opened)
    assert (urllib.parse.unquote(parsed.path) if parsed.scheme == "file" else opened) == folder

    # Cancelled in the save dialog: nothing to tell.
    dialog = _start_clicked_download(program, page)
    _type(program, dialog, "Escape")
    wait_for(lambda: not dialogs(program), 10, "the save dialog to close")

    # Broken off by the server.
    broken = "끊긴 파일.bin"
    hub.routes["/files/attachment"] = _reset_mid_file(broken)
    dialog = _start_clicked_download(program, page)
    _type(program, dialog, "Return")
    failed = wait_for(lambda: desktop.notifications()[1:] or None, 20, "the notification of the failed download")
    settle(1.5)
    assert [(n["summary"], n["body"]) for n in desktop.notifications()[1:]] == [
        ("다운로드 실패", f"{broken} 파일을 받지 못했어요")], "one notice: the cancelled download is not told"

    browsed = len(desktop.browser_urls())
    desktop.bus_call(*NOTIFICATIONS, "org.zelk.Test.EmitActionInvoked", str(failed[0]["id"]), "'default'")
    settle(1.5)
    assert desktop.browser_urls()[browsed:] == []
    assert program.running() and not page.gone
