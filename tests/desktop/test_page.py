"""The page in the real program: the window and the user agent, the four commands from the app
origin and their refusal elsewhere (other origins, sub-frames), argument decoding errors, and
the answers to the page's permission requests, and the page's alert, confirm and prompt as the
program's Korean dialogs. One program serves the whole module."""

import json

import pytest

from harness.drive import gesture, navigate, script_dialogs, settle, start_and_load
from harness.procs import wait_for
from harness.session import Session

UA_SUFFIX = " ZELKDesktop/0.2.3 (linux)"

VALID_ARGS = {
    "notify": {"title": "새 메시지", "body": "안녕하세요, 테스트예요", "url": "/chat/7", "tag": "chat-7"},
    "set_badge": {"count": 3},
    "check_update": {},
    "voice_hotkeys": {},
}

# What each command answers from the app origin with the arguments above.
APP_ORIGIN_ANSWERS = {
    "notify": ("ok", None),
    "set_badge": ("ok", None),
    "check_update": ("ok", "started"),
    "voice_hotkeys": ("ok", {"ptt": "off", "mute": "off"}),
}


def refusals(command):
    """The texts a call from a page outside the app origin may be refused with: the command's
    own origin check, or the permission layer for a page it does not cover."""
    return {"not allowed", f"Command {command} not allowed by ACL"}


@pytest.fixture(scope="module")
def running(config, servers):
    session = Session("page", config.artifacts)
    session.start()
    try:
        session.start_service("notifications")
        session.start_service("watcher")
        program, page = start_and_load(session, config.binary, servers.hub, config.app_url)
        yield {"session": session, "program": program, "page": page}
    finally:
        session.close()


def test_main_window_and_user_agent(page, program, hub, config):
    # The window: one, titled ZELK, class com.pomet.desktop, 440 × 860 with its size limits.
    wid = program.window()
    state = program.x.state(wid)
    assert state.shown
    assert (state.width, state.height) == (440, 860)
    props = program.x._run("xprop", "-id", str(wid), "WM_CLASS", "WM_NAME", "WM_NORMAL_HINTS").stdout
    assert '"com.pomet.desktop"' in props
    assert 'WM_NAME(STRING) = "ZELK"' in props or 'WM_NAME(UTF8_STRING) = "ZELK"' in props
    assert "program specified minimum size: 360 by 560" in props
    assert "program specified maximum size: 560 by 4000" in props
    assert program.shown_windows() == [wid]

    # Reloading shows what every request of the page carries.
    mark = hub.mark()
    page.fire("location.reload();")
    reloaded = hub.wait_client(prefix=config.app_url + "/", after=mark)
    document = hub.wait_request(lambda r: r.server == config.app_url and r.path == "/" and r.method == "GET",
                                after=mark, what="the page's document request")
    agent = document.headers.get("user-agent", "")
    assert agent.endswith(UA_SUFFIX)
    assert agent.startswith("Mozilla/5.0 ") and "AppleWebKit/" in agent
    assert agent.count("ZELKDesktop/") == 1
    assert reloaded.eval("navigator.userAgent") == agent
    requests = hub.requests_since(mark)
    assert any(r.path == "/__zelk/harness.js" for r in requests)  # a subresource
    assert {r.headers.get("user-agent") for r in requests} == {agent}


def test_commands_from_app_origin(page, session, program):
    # The scheduled update check, five seconds after the start, is over by now, so the manual
    # one starts.
    wait_for(lambda: page.eval("performance.now()") > 8000, 15, "the scheduled update check to be done")
    answers = {name: page.invoke(name, args) for name, args in VALID_ARGS.items()}
    assert answers == APP_ORIGIN_ANSWERS
    # The update server here is the harness (no manifest): the check fails and says so in its
    # notice, which is closed again for the tests that follow.
    notice = wait_for(lambda: _dialogs(program), 30, "the update check's notice")
    program.x.close(notice[0])
    wait_for(lambda: not _dialogs(program), 10, "the notice to go")
    # Members a command does not name change nothing.
    assert page.invoke("set_badge", {"count": 3, "extra": [1, 2]}) == APP_ORIGIN_ANSWERS["set_badge"]
    assert page.invoke("notify", dict(VALID_ARGS["notify"], url=None)) == APP_ORIGIN_ANSWERS["notify"]


DECODING_ERRORS = [
    ("notify", {"body": "b"}, "command notify missing required key title"),
    ("notify", {"title": "t"}, "command notify missing required key body"),
    ("notify", {}, "command notify missing required key title"),
    ("notify", {"title": 5, "body": "b"}, "invalid args `title` for command `notify`: "),
    ("notify", {"title": "t", "body": "b", "tag": 7}, "invalid args `tag` for command `notify`: "),
    ("notify", {"title": "t", "body": "b", "url": ["/x"]}, "invalid args `url` for command `notify`: "),
    ("set_badge", {}, "command set_badge missing required key count"),
    ("set_badge", {"count": 2.5}, "invalid args `count` for command `set_badge`: "),
    ("set_badge", {"count": "3"}, "invalid args `count` for command `set_badge`: "),
    ("set_badge", {"count": None}, "invalid args `count` for command `set_badge`: "),
    ("set_badge", {"count": 1e20}, "invalid args `count` for command `set_badge`: "),
    ("voice_hotkeys", {"ptt": 5}, "invalid args `ptt` for command `voice_hotkeys`: "),
    ("voice_hotkeys", {"ptt": "F13", "mute": True}, "invalid args `mute` for command `voice_hotkeys`: "),
]


def test_decoding_errors_reach_the_page(page, session):
    before = len(session.notifications())
    seen = []
    for command, args, expected in DECODING_ERRORS:
        kind, text = page.invoke(command, args)
        ok = kind == "error" and (text == expected if not expected.endswith(": ") else
                                  text.startswith(expected) and len(text) > len(expected))
        seen.append((command, json.dumps(args), kind, text, ok))
    assert [s for s in seen if not s[4]] == []
    # The rejection is a real Error whose message is the text.
    assert page.run("try { await window.zelkDesktop.invoke('notify', {body: 'b'}); return 'resolved'; }"
                    " catch (e) { return [e instanceof Error, e.message]; }") == \
        [True, "command notify missing required key title"]
    assert len(session.notifications()) == before


def test_other_origins_are_refused(page, hub, config, session):
    # Pages the navigation policy keeps in the window but that are not the app. (A data: page
    # cannot be tested this way: the web engine itself blocks page-initiated top-level
    # navigations to data: addresses.)
    targets = [
        ("identity", config.identity_url + "/signin?next=%2F", config.identity_url + "/signin"),
        ("api", config.api_url + "/v1/page", config.api_url + "/v1/page"),
    ]
    before = len(session.notifications())
    results = {}
    current = page
    for label, url, prefix in targets:
        there = navigate(hub, current, url, prefix)
        assert there.eval("typeof window.zelkDesktop") == "object", label
        for command, args in VALID_ARGS.items():
            kind, text = there.invoke(command, args)
            results[(label, command)] = (kind, text in refusals(command), text)
        current = navigate(hub, there, config.app_url + "/", config.app_url + "/")
    assert {k: v for k, v in results.items() if v[:2] != ("error", True)} == {}
    assert len(session.notifications()) == before


def test_a_page_on_its_way_to_the_app_keeps_its_own_origin(page, program, hub, config, session):
    """While the window loads an app page, the page still on screen is the one calling: a
    foreign page gains nothing by sending the window to the app origin. (The leaving page
    cannot report while the slow app page loads, so it keeps its answers in its own storage.
    A pop-up needs the user's click.)"""
    before = len(session.notifications())
    seen = {}
    current = page
    for how in ("window.open", "location.assign"):
        identity = navigate(hub, current, config.identity_url + "/signin", config.identity_url + "/signin")
        slow = config.app_url + "/__zelk/slow?ms=2500&how=" + how
        mark = hub.mark()
        code = ("%s(%s); (async function () { var out = [];"
                " for (var i = 0; i < 8; i++) {"
                "   await new Promise(function (r) { setTimeout(r, 100); });"
                "   try { await window.zelkDesktop.invoke('set_badge', {count: 1}); out.push('answered'); }"
                "   catch (e) { out.push(e.message); }"
                "   localStorage.setItem('zelk-calls', JSON.stringify(out));"
                " } })();" % (how, json.dumps(slow)))
        if how == "window.open":
            gesture(program, identity, code)
        else:
            identity.fire(code)
        arrived = hub.wait_client(prefix=slow, after=mark, timeout=20)
        # Once the app page is on screen, it is the app.
        assert arrived.invoke("set_badge", {"count": 1}) == APP_ORIGIN_ANSWERS["set_badge"], how
        back = navigate(hub, arrived, config.identity_url + "/check", config.identity_url + "/check")
        seen[how] = json.loads(back.eval("localStorage.getItem('zelk-calls')") or "[]")
        back.eval("localStorage.removeItem('zelk-calls')")
        current = back
    assert all(len(out) == 8 for out in seen.values()), seen
    assert {how: [t for t in out if t not in refusals("set_badge")] for how, out in seen.items()} == \
        {"window.open": [], "location.assign": []}
    assert len(session.notifications()) == before


def test_subframes_have_no_bridge(page, hub, config, session):
    before = len(session.notifications())
    frames = {"same-origin": config.app_url + "/frame-same", "cross-origin": config.identity_url + "/frame-cross"}
    found = {}
    for label, url in frames.items():
        mark = hub.mark()
        page.run("var f = document.createElement('iframe'); f.src = %s; f.style.cssText ="
                 " 'position:fixed;left:0;top:0;width:200px;height:100px;z-index:5';"
                 " document.body.appendChild(f); return true;" % json.dumps(url))
        found[label] = hub.wait_client(prefix=url, top=False, after=mark)
    for label, frame in found.items():
        assert frame.eval("typeof window.zelkDesktop") == "undefined", label
        assert frame.eval("typeof (window.webkit && window.webkit.messageHandlers)") == "undefined", label
        out = frame.run("try { await window.zelkDesktop.invoke('notify', {title: 't', body: 'b'});"
                        " return 'resolved'; } catch (e) { return e.name; }")
        assert out == "TypeError", label
    # A foreign frame cannot reach the top page's bridge either, nor forge a request to it.
    forged = json.dumps(json.dumps({"id": 1, "name": "notify", "args": json.dumps({"title": "t", "body": "b"})}))
    tries = found["cross-origin"].run(
        "var out = [];"
        " try { parent.dispatchEvent(new CustomEvent('zelk-desktop-bridge-request', {detail: %s}));"
        " out.push('sent'); } catch (e) { out.push(e.name); }"
        " try { parent.zelkDesktop.invoke('notify', {title: 't', body: 'b'}); out.push('called'); }"
        " catch (e) { out.push(e.name); }"
        " return out;" % forged)
    assert tries == ["SecurityError", "SecurityError"]
    # The top page keeps its bridge.
    assert page.eval("typeof window.zelkDesktop.invoke") == "function"
    page.run("document.querySelectorAll('iframe').forEach(function (f) { f.remove(); }); return true;")
    assert len(session.notifications()) == before


def _start_media(page, constraints):
    page.run("window.__media = navigator.mediaDevices.getUserMedia(%s).then("
             "function (s) { var r = {granted: true, audio: s.getAudioTracks().length,"
             " video: s.getVideoTracks().length}; s.getTracks().forEach(function (t) { t.stop(); }); return r; },"
             "function (e) { return {granted: false, name: e.name}; }); return true;" % json.dumps(constraints))


def _dialogs(program):
    main = program.window()
    return [w for w in program.shown_windows() if w != main]


def test_notification_permission_denied(page, program):
    gesture(program, page, "window.__perm = Notification.requestPermission();")
    assert page.run("return await window.__perm;") == "denied"
    assert page.eval("Notification.permission") == "denied"
    settle(0.5)
    assert _dialogs(program) == []


def _asked_and_dismissed(program, where, constraints, label):
    """The request opens a dialog of the program; closing it refuses the request."""
    _start_media(where, constraints)
    dialogs = wait_for(lambda: _dialogs(program), 15, f"a permission dialog ({label})")
    program.x.close(dialogs[0])
    wait_for(lambda: not _dialogs(program), 10, "the dialog to go")
    answer = where.run("return await window.__media;", timeout=20)
    assert answer["granted"] is False, label


def test_microphone_granted_on_app_origin_only(page, program, hub, config):
    # The app origin gets the (mock) microphone without being asked.
    _start_media(page, {"audio": True})
    assert page.run("return await window.__media;", timeout=20) == {"granted": True, "audio": 1, "video": 0}
    assert _dialogs(program) == []

    # Anything else asks the user: a camera on the app origin, a microphone elsewhere.
    _asked_and_dismissed(program, page, {"video": True}, "camera on the app origin")
    identity = navigate(hub, page, config.identity_url + "/signin", config.identity_url + "/signin")
    _asked_and_dismissed(program, identity, {"audio": True}, "microphone on the identity host")


# --- the page's own dialogs ------------------------------------------------------------------

PAGE_TEXT = "지금 보낼까요? Send \"now\" <b>?</b>"


# (what the page calls, the keys typed into the dialog, what the page gets back)
DIALOG_CASES = [
    ("alert", ["Return"], "undefined"),
    ("confirm", ["Return"], True),
    ("confirm", ["Escape"], False),
    ("prompt", ["ctrl+a", "type:답장 보냄 ok", "Return"], "답장 보냄 ok"),
    ("prompt", ["Return"], "처음 글"),
    ("prompt", ["type:버릴 글", "Escape"], None),
]
BUTTONS = {"alert": ["확인"], "confirm": ["취소", "확인"], "prompt": ["취소", "확인"]}


@pytest.mark.parametrize("call,keys,expected", DIALOG_CASES,
                         ids=["alert", "confirm-ok", "confirm-cancel", "prompt-text", "prompt-default",
                              "prompt-cancel"])
def test_page_dialogs_are_the_programs_korean_dialogs(page, program, call, keys, expected):
    args = json.dumps(PAGE_TEXT) + (", " + json.dumps("처음 글") if call == "prompt" else "")
    # The page waits in its call while the dialog is up, so the call runs after this step.
    page.run("window.__answer = undefined; setTimeout(function () {"
             " var r = %s(%s); window.__answer = {value: r === undefined ? 'undefined' : r}; }, 0);"
             " return true;" % (call, args))
    wid, title, message, buttons = wait_for(lambda: script_dialogs(program), 15, f"the {call} dialog")[0]
    assert (title, message, buttons) == ("ZELK", PAGE_TEXT, BUTTONS[call])
    # Modal to the main window, not a window of its own in the task list.
    transient = program.x._run("xprop", "-id", str(wid), "WM_TRANSIENT_FOR").stdout
    assert hex(program.window())[2:] in transient, transient
    program.x.activate(wid)
    for key in keys:
        if key.startswith("type:"):
            program.x._run("xdotool", "type", "--delay", "30", key[5:], check=True)
        else:
            program.x.key(key)
    wait_for(lambda: not script_dialogs(program), 10, "the dialog to close")
    assert page.run("return window.__answer;") == {"value": expected}
