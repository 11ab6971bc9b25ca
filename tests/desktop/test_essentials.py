"""What a chat user meets in the page beyond the program's own commands: reading the clipboard,
a video's full screen, spelling, pasted and dropped files, and colour emoji in the text. One
program serves the module; another program on the same desktop takes the focus where a test
needs it."""

import base64
import json
import os
import select
import struct
import subprocess
import time
import zlib

import pytest

from harness.drive import drag_onto_page, gesture, settle, start_and_load
from harness.procs import wait_for
from harness.session import Session

HERE = os.path.dirname(os.path.abspath(__file__))


@pytest.fixture(scope="module")
def running(config, servers):
    session = Session("essentials", config.artifacts)
    session.start()
    try:
        program, page = start_and_load(session, config.binary, servers.hub, config.app_url)
        yield {"session": session, "program": program, "page": page}
    finally:
        session.close()


def _dialogs(program):
    main = program.window()
    return [w for w in program.shown_windows() if w != main]


def clipboard_targets(session):
    done = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"], env=session.env,
                          capture_output=True, text=True, timeout=10)
    return done.stdout.split()


def set_clipboard(session, text, focused=True):
    """Puts `text` on the clipboard as a plain X program does (UTF8_STRING and STRING only).
    xclip stays to serve it until another owner takes it. While the program's window has the
    focus, the program offers the same text again in the web engine's own form."""
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), env=session.env,
                   check=True, timeout=10)
    if focused:
        wait_for(lambda: "text/plain;charset=utf-8" in clipboard_targets(session), 10,
                 "the program to offer the text in the engine's form")


def start_peer(session, title, *files):
    proc = session.spawn("peer-" + title, ["/usr/bin/python3", os.path.join(HERE, "harness", "peer.py"), title,
                                          *files], stdout=subprocess.PIPE)
    ready, _, _ = select.select([proc.popen.stdout], [], [], 20)
    if not ready or proc.popen.stdout.readline().strip() != b"ready":
        raise RuntimeError("the other program did not start: " + proc.stderr_text()[-800:])
    wid = wait_for(lambda: (session.x.search("--name", "^%s$" % title) or [None])[0], 10, "its window")
    return proc, wid


# The page's read, started at once or after `delay_ms`; the result is kept for `read_result`.
READ = ("window.__ticks = 0; var t = setInterval(function () { window.__ticks++; }, 100);"
        " window.__read = new Promise(function (r) { setTimeout(r, %d); })"
        ".then(function () { return navigator.clipboard.readText(); })"
        ".then(function (text) { return {text: text}; }, function (e) { return {refused: e.name}; })"
        ".finally(function () { clearInterval(t); });")


def read_result(page):
    return page.run("var out = await window.__read; out.ticks = window.__ticks; return out;", timeout=20)


def test_clipboard_read_answers_at_once_for_the_app_page_after_a_click(page, program, session):
    text = "안녕하세요 clipboard ✓ 1234"
    set_clipboard(session, text)
    gesture(program, page, READ % 0)
    # The page keeps running while it reads (its timer ticks on) and no question comes up.
    assert page.eval("1 + 1") == 2
    out = read_result(page)
    assert out.get("text") == text, out
    assert _dialogs(program) == []

    # A second read in the same way gets the clipboard's new content.
    set_clipboard(session, "둘째")
    gesture(program, page, READ % 0)
    assert read_result(page)["text"] == "둘째"


def test_clipboard_read_refused_without_the_user_or_the_focus(page, program, session):
    set_clipboard(session, "비밀")
    # Long after the user's last click the page reads on its own: refused, without a question.
    settle(6)
    page.run(READ % 0 + " return true;")
    assert read_result(page).get("refused") == "NotAllowedError"

    # Read right after a click, but once another program has the focus.
    peer, peer_window = start_peer(session, "peer-focus")
    try:
        program.x.activate(program.window())
        gesture(program, page, READ % 1500)
        program.x.activate(peer_window)
        out = read_result(page)
        assert out.get("refused") == "NotAllowedError", out
    finally:
        peer.stop()
    program.x.activate(program.window())
    assert _dialogs(program) == []


def test_frames_cannot_read_the_clipboard(page, program, session, hub, config, servers):
    set_clipboard(session, "top only")
    frames = {"same-origin": config.app_url + "/frame-same", "cross-origin": servers.origins["other_port"] + "/frame"}
    seen = {}
    for label, url in frames.items():
        mark = hub.mark()
        page.run("var f = document.createElement('iframe'); f.src = %s; f.style.cssText ="
                 " 'position:fixed;left:0;top:0;width:300px;height:200px;z-index:5;border:0';"
                 " document.body.appendChild(f); return true;" % json.dumps(url))
        frame = hub.wait_client(prefix=url, top=False, after=mark)
        # A real click inside the frame, which then reads (and tries to restore the engine's own
        # function first).
        clicks = frame.arm_gesture(
            "try { delete Clipboard.prototype.readText; } catch (e) {}" + READ % 0)
        program.x.click(program.window(), 100, 100)
        frame.wait_gesture(clicks)
        seen[label] = read_result(frame).get("refused")
        page.run("document.querySelectorAll('iframe').forEach(function (f) { f.remove(); }); return true;")
    assert seen == {"same-origin": "NotAllowedError", "cross-origin": "NotAllowedError"}
    # The top page still reads.
    gesture(program, page, READ % 0)
    assert read_result(page)["text"] == "top only"


# An editable element that takes the focus and the engine's paste command in it, as a page does
# in the click it gets; `how` names the way the command is reached (`doc` is the document that
# pastes, `win` its window).
PASTE = ("var t = document.createElement('textarea'); t.id = 'paste-here';"
         " t.style.cssText = 'position:fixed;left:0;bottom:0;width:80px;height:30px;z-index:9';"
         " document.body.appendChild(t); t.focus(); var doc = document, win = window; var ok;"
         " try { ok = (%s); } catch (e) { ok = 'threw ' + e.name; }"
         " window.__paste = {ok: ok, text: t.value}; t.remove();")

# The ways a frame may try to reach the paste: its own function, the top document's (where the
# origin lets it), and a fresh one from a blank frame it makes itself.
FRAME_PASTES = {
    "own": "doc.execCommand('paste')",
    "prototype restored": "(function () { try { delete Document.prototype.execCommand; } catch (e) {}"
                          " return Document.prototype.execCommand.call(doc, 'paste'); })()",
    "top's function": "(function () { try { return top.document.execCommand.call(doc, 'paste'); }"
                      " catch (e) { return 'no access'; } })()",
    "blank frame's function": "(function () { var g = doc.createElement('iframe'); doc.body.appendChild(g);"
                              " var r = g.contentWindow.Document.prototype.execCommand.call(doc, 'paste');"
                              " g.remove(); return r; })()",
}


def test_frames_cannot_paste_the_clipboard_the_top_page_can(page, program, session, hub, config, servers):
    text = "붙여넣기 비밀 paste"
    set_clipboard(session, text)
    frames = {"same-origin": config.app_url + "/frame-same", "cross-origin": servers.origins["other_port"] + "/frame"}
    seen = {}
    for label, url in frames.items():
        mark = hub.mark()
        page.run("var f = document.createElement('iframe'); f.src = %s; f.style.cssText ="
                 " 'position:fixed;left:0;top:0;width:300px;height:200px;z-index:5;border:0';"
                 " document.body.appendChild(f); return true;" % json.dumps(url))
        frame = hub.wait_client(prefix=url, top=False, after=mark)
        for how, call in FRAME_PASTES.items():
            # A real click inside the frame, in which the frame pastes into its own text field.
            clicks = frame.arm_gesture(PASTE % call)
            program.x.click(program.window(), 100, 100)
            frame.wait_gesture(clicks)
            seen[(label, how)] = frame.eval("window.__paste").get("text")
        page.run("document.querySelectorAll('iframe').forEach(function (f) { f.remove(); }); return true;")
    assert seen == {key: "" for key in seen}, seen
    # The app's own top document pastes after a real click, and still does after the frames.
    gesture(program, page, PASTE % "doc.execCommand('paste')")
    assert page.eval("window.__paste") == {"ok": True, "text": text}
    # Long after the user's last click the top page pastes on its own: nothing.
    settle(6)
    page.run(PASTE % "doc.execCommand('paste')" + " return true;")
    assert page.eval("window.__paste.text") == ""
    assert _dialogs(program) == []


def _hints(program):
    return program.x._run("xprop", "-id", str(program.window()), "WM_NORMAL_HINTS").stdout


def test_video_full_screen_fills_the_screen_and_the_limits_come_back(page, program):
    before = program.state()
    gesture(program, page,
            "var v = document.createElement('video'); v.id = 'clip'; v.style.cssText = 'width:100%;background:#000';"
            " document.body.appendChild(v);"
            " window.__fs = v.requestFullscreen().then(function () { return 'ok'; }, function (e) { return e.name; });")
    assert page.run("return await window.__fs;") == "ok"
    state = program.wait_state(lambda s: (s.width, s.height) == (1280, 1024), 15, "as large as the screen")
    assert "_NET_WM_STATE_FULLSCREEN" in state.net_wm_state
    assert page.eval("[innerWidth, innerHeight, document.fullscreenElement.id]") == [1280, 1024, "clip"]
    assert "program specified maximum size" not in _hints(program)

    page.run("await document.exitFullscreen(); document.getElementById('clip').remove(); return true;")
    after = program.wait_state(lambda s: "_NET_WM_STATE_FULLSCREEN" not in s.net_wm_state and s.width <= 560,
                               15, "back to its size")
    assert (after.width, after.height) == (before.width, before.height)
    hints = _hints(program)
    assert "program specified minimum size: 360 by 560" in hints
    assert "program specified maximum size: 560 by 4000" in hints


def test_spelling_suggestions_in_the_context_menu(page, program):
    page.run("var t = document.createElement('textarea'); t.id = 'msg'; t.spellcheck = true;"
             " t.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:120px;font:40px sans-serif;"
             "z-index:9;padding:0;margin:0;border:0';"
             " document.body.appendChild(t); return true;")
    wid = program.window()
    program.x.click(wid, 200, 60)
    wait_for(lambda: page.eval("document.activeElement && document.activeElement.id") == "msg", 10, "the text box")
    program.x._run("xdotool", "type", "--delay", "30", "wrold ", check=True)
    wait_for(lambda: page.eval("document.getElementById('msg').value") == "wrold ", 10, "the typed word")
    # Right-click the misspelt word; its first suggestion is the first item of the menu.
    program.x._run("xdotool", "mousemove", "--window", str(wid), "40", "25", "click", "3", check=True)
    settle(1.0)
    program.x.key("Down")
    program.x.key("Return")
    value = wait_for(lambda: (lambda v: v if v != "wrold " else None)(page.eval("document.getElementById('msg').value")),
                     10, "the word to be replaced")
    page.run("document.getElementById('msg').remove(); return true;")
    assert value.strip() == "world"



BOX = ("var t = document.getElementById('msg'); if (t) t.remove();"
       " t = document.createElement('textarea'); t.id = 'msg'; t.spellcheck = true;"
       " t.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:120px;font:40px sans-serif;"
       "z-index:9;padding:0;margin:0;border:0';"
       " document.body.appendChild(t); return true;")


def _box(page, program):
    page.run(BOX)
    program.x.click(program.window(), 200, 60)
    wait_for(lambda: page.eval("document.activeElement && document.activeElement.id") == "msg", 10, "the text box")


def _value(page):
    return page.eval("document.getElementById('msg').value")


def _typed(page, program, text):
    program.x._run("xdotool", "type", "--delay", "30", text, check=True)
    wait_for(lambda: _value(page).endswith(text), 10, "the typed text")


def _menu(program, x, y, before=None):
    """Right-clicks the window at (x, y) and reads back the labels of the menu shown."""
    wid = program.window()
    program.x._run("xprop", "-id", str(wid), "-remove", "_ZELK_TEST_MENU")
    program.x._run("xdotool", "mousemove", "--window", str(wid), str(x), str(y), "click", "3", check=True)

    def labels():
        out = program.x._run("xprop", "-id", str(wid), "_ZELK_TEST_MENU").stdout
        if "=" not in out:
            return None
        if '"' not in out:
            return ([],)
        return ([base64.b64decode(p).decode() for p in out.split('"')[1].split()],)
    # An empty menu is not shown, but its (empty) list of labels is still put on the window.
    found = wait_for(labels, 10, "the context menu")[0]
    settle(0.5)
    return found


def test_undo_and_redo_keys_in_a_text_box(page, program):
    _box(page, program)
    _typed(page, program, "hello")
    program.x.key("ctrl+z")
    wait_for(lambda: _value(page) == "", 10, "the typing undone")
    program.x.key("ctrl+shift+z")
    wait_for(lambda: _value(page) == "hello", 10, "the typing redone")
    program.x.key("ctrl+z")
    wait_for(lambda: _value(page) == "", 10, "undone again")
    program.x.key("ctrl+y")
    wait_for(lambda: _value(page) == "hello", 10, "redone with Ctrl+Y")

    # A page that handles the key itself keeps it: nothing is undone behind its back.
    page.run("document.getElementById('msg').addEventListener('keydown', function (e) {"
             " if (e.ctrlKey && e.key.toLowerCase() === 'z') { e.preventDefault(); window.__undoKey = true; } });"
             " return true;")
    program.x.key("ctrl+z")
    wait_for(lambda: page.eval("window.__undoKey === true"), 10, "the page's own handler")
    settle(0.5)
    assert _value(page) == "hello"
    page.run("document.getElementById('msg').remove(); return true;")


def test_context_menu_in_korean_without_history_entries(page, program):
    # A history entry behind the page: the engine would offer Back here.
    page.run("history.pushState({}, '', location.href.split('#')[0] + '#menu'); return true;")
    _box(page, program)
    _typed(page, program, "hello")
    page.run("document.getElementById('msg').select(); return true;")

    labels = _menu(program, 40, 25)
    program.x.key("Escape")
    assert labels[:3] == ["실행 취소", "다시 실행", "-"], labels
    for korean in ("잘라내기", "복사", "붙여넣기", "삭제", "모두 선택"):
        assert korean in labels, labels
    # Every entry speaks Korean: no label of the engine's English catalogue is left.
    assert all(label == "-" or any(ord(c) >= 0xAC00 for c in label) for label in labels), " / ".join(labels)
    assert labels[-1] != "-" and all(a != "-" or b != "-" for a, b in zip(labels, labels[1:])), labels

    # The program's Undo entry works: it is the menu's first.
    _menu(program, 40, 25)
    program.x.key("Down")
    program.x.key("Return")
    wait_for(lambda: _value(page) == "", 10, "the typing undone from the menu")
    page.run("document.getElementById('msg').remove(); return true;")

    # The page itself (not an editable field): the engine's Back, Forward, Stop, Reload are gone,
    # which leaves nothing to show, and no undo is offered.
    page_labels = _menu(program, 300, 400)
    program.x.key("Escape")
    assert page_labels == [], page_labels
    page.run("history.back(); return true;")


def test_spelling_suggestions_are_real_words(page, program):
    # The English dictionary answers a Korean word with the alphabet: none of it is offered.
    _box(page, program)
    page.run("document.execCommand('insertText', false, '가방ㄴ '); return true;")
    wait_for(lambda: _value(page) == "가방ㄴ ", 10, "the inserted word")
    settle(1.0)
    labels = _menu(program, 40, 25)
    program.x.key("Escape")
    assert "맞춤법 무시" in labels, labels  # the word is marked misspelt
    assert not [label for label in labels if len(label) == 1 and label.isascii() and label.isalpha()], labels
    page.run("document.getElementById('msg').remove(); return true;")

LISTEN = """
window.__events = [];
var box = document.createElement('textarea'); box.id = 'msg';
box.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;z-index:9;border:0;margin:0';
document.body.appendChild(box); box.focus();
async function describe(kind, dt) {
  var files = [];
  for (var i = 0; i < dt.files.length; i++) {
    var f = dt.files[i], bytes = new Uint8Array(await f.arrayBuffer()), sum = 0;
    for (var j = 0; j < bytes.length; j++) sum = (sum * 31 + bytes[j]) >>> 0;
    files.push({name: f.name, type: f.type, size: f.size, sum: sum});
  }
  window.__events.push({kind: kind, types: Array.from(dt.types), files: files});
}
['dragenter', 'dragover'].forEach(function (k) {
  document.addEventListener(k, function (e) { e.preventDefault(); window.__over = Array.from(e.dataTransfer.types); });
});
document.addEventListener('drop', function (e) { e.preventDefault(); describe('drop', e.dataTransfer); });
document.addEventListener('paste', function (e) { describe('paste', e.clipboardData); });
return true;
"""


def png_image(width, height, rgb):
    """A real PNG file: `width` × `height` pixels of one colour."""
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def _sum(data):
    total = 0
    for b in data:
        total = (total * 31 + b) & 0xFFFFFFFF
    return total


def test_pasted_image_reaches_the_page_as_a_file(page, program, session):
    image = png_image(8, 6, (255, 0, 0))
    screenshot = session.path("screenshot.png")
    with open(screenshot, "wb") as f:
        f.write(image)
    subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", screenshot],
                   env=session.env, check=True, timeout=10)
    page.run(LISTEN)
    program.x.activate(program.window())
    program.x.key("ctrl+v")
    events = wait_for(lambda: page.eval("window.__events.length ? window.__events : null"), 10, "the paste")
    assert events[0]["types"] == ["Files"], events
    assert events[0]["files"] == [{"name": "image.png", "type": "image/png", "size": len(image), "sum": _sum(image)}]

    # Text on the clipboard is the engine's paste as before, also from a plain X program.
    text = "붙여넣기 paste"
    set_clipboard(session, text)
    program.x.key("ctrl+v")
    wait_for(lambda: page.eval("document.getElementById('msg').value") == text, 10, "the pasted text")
    assert [e["files"] for e in page.eval("window.__events")] == [events[0]["files"], []]
    page.run("document.getElementById('msg').remove(); return true;")


def test_dropped_files_reach_the_page_as_files(page, program, session, hub, config):
    folder = session.path("drop")
    os.makedirs(folder)
    files = {"사진.png": png_image(4, 4, (0, 128, 255)), "notes.txt": "안녕 drop\n".encode()}
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    paths = [os.path.join(folder, name) for name in files]
    peer, peer_window = start_peer(session, "peer-drag", *paths)
    try:
        page.run(LISTEN)
        mark = hub.mark()
        drag_onto_page(program, peer_window)
        events = wait_for(lambda: page.eval("window.__events.length ? window.__events : null"), 10, "the drop")
        over = page.eval("window.__over")
    finally:
        peer.stop()
    settle(1)
    assert page.alive() and page.href.startswith(config.app_url + "/")
    assert not [r for r in hub.clients_since(mark) if r.href.startswith("file:")]
    page.run("document.getElementById('msg').remove(); return true;")
    assert over == ["Files"], over
    assert events[0]["types"] == ["Files"], events
    assert sorted(events[0]["files"], key=lambda f: f["name"]) == sorted(
        [{"name": n, "type": "image/png" if n.endswith(".png") else "text/plain", "size": len(d), "sum": _sum(d)}
         for n, d in files.items()], key=lambda f: f["name"])


CALL = """
var a = new RTCPeerConnection(), b = new RTCPeerConnection();
a.onicecandidate = function (e) { if (e.candidate) b.addIceCandidate(e.candidate); };
b.onicecandidate = function (e) { if (e.candidate) a.addIceCandidate(e.candidate); };
var got = new Promise(function (r) { b.ondatachannel = function (e) { e.channel.onmessage = function (m) { r(m.data); }; }; });
var channel = a.createDataChannel('chat');
channel.onopen = function () { channel.send('안녕 peer'); };
await a.setLocalDescription(await a.createOffer()); await b.setRemoteDescription(a.localDescription);
await b.setLocalDescription(await b.createAnswer()); await a.setRemoteDescription(b.localDescription);
var text = await got; a.close(); b.close(); return text;
"""


def test_calls_work_where_the_engine_has_webrtc(page):
    if page.eval("typeof RTCPeerConnection") == "undefined":
        pytest.skip("this WebKitGTK is built without WebRTC (Debian 12's is): calls cannot work here")
    assert page.run(CALL, timeout=30) == "안녕 peer"


# Emoji whose default presentation is emoji, the first five with a black-and-white glyph in
# DejaVu Sans (the usual first sans-serif font), then a flag and a skin tone.
EMOJI = ["😀", "😎", "☔", "⚡", "♈", "✅", "🇰🇷", "👍🏽"]
# Characters that have an emoji form too but are text by default, and ordinary text.
TEXT = "0 1 # * © ® ™ ↔ ‼ ☺ ♥ ✔ Abg 한국어"
WEB_STACK = "-apple-system, 'Segoe UI', Roboto, 'Noto Sans KR', sans-serif"
# (the row's font-family, the generic family the system font is found for)
STACKS = [("initial", "sans-serif"), ("sans-serif", "sans-serif"), ("system-ui", "sans-serif"),
          (WEB_STACK, "sans-serif"), ("serif", "serif"), ("monospace", "monospace")]
ROW = 34


def _system_family(session, generic):
    done = subprocess.run(["fc-match", "-f", "%{family[0]}", generic], env=session.env, capture_output=True,
                          text=True, timeout=10, check=True)
    return done.stdout


def _window_pixels(program):
    """The main window's pixels, as the X server shows them: (width, height, rgb bytes)."""
    wid = program.window()
    state = program.x.state(wid)
    raw = subprocess.run(["import", "-window", str(wid), "-depth", "8", "rgb:-"], env=program.x.env,
                         capture_output=True, timeout=30, check=True).stdout
    assert len(raw) == state.width * state.height * 3
    return state.width, state.height, raw


def _coloured(pixels, box):
    """How many pixels in `box` (x, y, width, height) have colour: channels far apart."""
    width, height, raw = pixels
    x0, y0, w, h = box
    count = 0
    for y in range(max(0, int(y0)), min(height, int(y0 + h))):
        for x in range(max(0, int(x0)), min(width, int(x0 + w))):
            r, g, b = raw[(y * width + x) * 3:(y * width + x) * 3 + 3]
            count += max(r, g, b) - min(r, g, b) > 60
    return count


def _row(pixels, top):
    width, _, raw = pixels
    return raw[top * width * 3:(top + ROW) * width * 3]


def test_emoji_are_drawn_in_colour_and_other_text_as_before(page, program, session):
    if not _system_family(session, "emoji:color=true").startswith("Noto Color Emoji"):
        pytest.skip("needs fonts-noto-color-emoji")
    sans = _system_family(session, "sans-serif")
    # Each stack gets a row of emoji and a row of text; each text row has a twin below in the
    # system font the stack ends in, named as a family, which the program leaves alone.
    rows = []
    for family, generic in STACKS:
        rows += [("emoji", family), ("text", family), ("text", "'%s'" % _system_family(session, generic))]
    rows.append(("emoji", "'%s'" % sans))
    built = page.run("""
        var rows = %s, emoji = %s, text = %s, row = %d;
        var box = document.createElement('div'); box.id = 'fonts';
        box.style.cssText = 'position:fixed;left:0;top:0;right:0;bottom:0;background:#fff;color:#000;z-index:99';
        rows.forEach(function (r, i) {
          var line = document.createElement('div');
          line.style.cssText = 'position:absolute;left:4px;top:' + (i * row) + 'px;height:' + row + 'px;' +
              'line-height:' + row + 'px;font-size:20px;white-space:nowrap;font-family:' + r[1];
          (r[0] == 'emoji' ? emoji : [text]).forEach(function (t) {
            var s = document.createElement('span'); s.textContent = t; s.style.marginRight = '6px'; line.appendChild(s);
          });
          box.appendChild(line);
        });
        document.body.appendChild(box);
        await document.fonts.ready;
        await new Promise(function (r) { requestAnimationFrame(function () { requestAnimationFrame(r); }); });
        return Array.from(box.children).map(function (line) {
          return Array.from(line.children).map(function (s) { var b = s.getBoundingClientRect(); return [b.x, b.y, b.width, b.height]; });
        });
    """ % (json.dumps(rows), json.dumps(EMOJI), json.dumps(TEXT), ROW))
    settle(0.5)
    pixels = _window_pixels(program)
    page.run("document.getElementById('fonts').remove(); return true;")
    assert pixels[1] >= len(rows) * ROW, "the window is too short for the rows"

    for index, (kind, family) in enumerate(rows[:-1]):
        boxes = built[index]
        if kind == "emoji":
            colours = {e: _coloured(pixels, b) for e, b in zip(EMOJI, boxes)}
            assert all(n > 40 for n in colours.values()), (family, colours)
        elif index % 3 == 1:
            # The text of the stack: grey, and drawn exactly as in the system font itself.
            twin = built[index + 1]
            assert _coloured(pixels, boxes[0]) == 0, family
            assert boxes[0][2] == twin[0][2], (family, boxes[0], twin[0])
            assert _row(pixels, index * ROW) == _row(pixels, (index + 1) * ROW), family
    # A font the page names itself keeps its glyphs: DejaVu Sans' own emoji are black and white
    # (and would be drawn so in the rows above without the program's faces).
    if sans == "DejaVu Sans":
        assert [_coloured(pixels, b) for b in built[-1][:5]] == [0] * 5
