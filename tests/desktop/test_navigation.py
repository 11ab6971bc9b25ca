"""The navigation policy observed on the real program: for each navigation of the main window
and each pop-up the page asks for, what the servers receive, what reaches the system browser
(the recording handler), whether the window's page moves, and that no second window opens."""

import json
from dataclasses import dataclass

from harness.drive import gesture, navigate, settle, start_and_load
from harness.procs import wait_for


@dataclass
class Case:
    name: str
    how: str         # "navigate": location.assign; "open": window.open in a click;
                     # "anchor": a click on an <a target="_blank">
    url: str         # may use {app} {api} {identity} {other_port} {http}
    verdict: str     # "stay": the window loads it; "external": the system browser gets it;
                     # "refuse": nothing happens; "main": the main window navigates there
    browser: str = None  # what the browser receives when it is not the address itself

    def address(self, origins):
        return self.url.format(**origins)


CASES = [
    Case("app page with path, query and fragment", "navigate", "{app}/chat/7?tab=files#m3", "stay"),
    Case("API host on a non-default port", "navigate", "{api}/v1/desktop/page", "stay"),
    Case("identity host sign-in page", "navigate", "{identity}/signin?continue=%2F", "stay"),
    Case("app host over http", "navigate", "{http}/plain", "external"),
    Case("app host on another https port", "navigate", "{other_port}/elsewhere", "external"),
    Case("API host over http", "navigate", "http://127.0.0.2:{port}/v1", "external"),
    Case("another https site", "navigate", "https://localhost:{port}/site", "external"),
    Case("mail address", "navigate", "mailto:someone@example.com?subject=hi", "external"),
    Case("telephone number", "navigate", "tel:+82-10-1234-5678", "external"),
    # The engine runs a javascript: address in the page itself without asking the program, as
    # script the page could run anyway; what counts is that nothing leaves and the page stays.
    Case("javascript address", "navigate", "javascript:void(0)", "refuse"),
    Case("local file", "navigate", "file:///etc/hostname", "refuse"),
    Case("ftp address", "navigate", "ftp://127.0.0.1/pub/", "refuse"),
    Case("websocket address", "navigate", "ws://127.0.0.1:{port}/socket", "refuse"),
    # The policy keeps data: addresses; the web engine itself then blocks a page-initiated
    # top-level navigation to one, so nothing may reach the browser and the page stays.
    Case("data address", "navigate", "data:text/html,<p>zelk</p>", "refuse"),
    Case("pop-up of an app page", "open", "{app}/popped?from=open", "main"),
    Case("new-window link to an app page", "anchor", "{app}/popped?from=anchor", "main"),
    Case("pop-up of about:blank", "open", "about:blank", "refuse"),
    Case("pop-up of the identity host", "open", "{identity}/signin-popup", "external"),
    Case("new-window link to the API host", "anchor", "{api}/v1/doc", "external"),
    Case("pop-up over http", "open", "{http}/popup", "external"),
    Case("pop-up of another https site", "anchor", "https://localhost:{port}/other", "external"),
    Case("pop-up of a data address", "open", "data:text/plain,zelk-popup", "external"),
    Case("pop-up of a blob address", "open", "blob", "external", browser="blob:{app}/"),
    Case("new-window mail link", "anchor", "mailto:team@example.com", "external"),
    Case("pop-up of a javascript address", "open", "javascript:void(fetch('/__ran/popup'))", "refuse"),
]


def _act(program, page, case, url):
    if case.how == "navigate":
        page.fire("location.assign(%s);" % json.dumps(url))
        return
    if url == "blob":
        target = "URL.createObjectURL(new Blob(['zelk'], {type: 'text/plain'}))"
    else:
        target = json.dumps(url)
    if case.how == "open":
        body = "window.__opened = window.open(%s);" % target
    else:
        body = ("var a = document.createElement('a'); a.href = %s; a.target = '_blank';"
                " document.body.appendChild(a); a.click(); a.remove();" % target)
    gesture(program, page, body)


def test_navigation_table(config, servers, desktop):
    hub = servers.hub
    hub.reset()
    origins = dict(servers.origins, port=config.port)
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    main = program.window()
    problems = []

    for case in CASES:
        url = case.address(origins)
        mark = hub.mark()
        browser_before = len(desktop.browser_urls())
        _act(program, page, case, url)
        where = url if case.verdict in ("stay", "main") else None
        moved = None
        if where is not None:
            prefix = where.split("#")[0]
            try:
                moved = hub.wait_client(prefix=prefix, after=mark, timeout=20)
            except TimeoutError:
                problems.append((case.name, "the window did not load the address"))
        else:
            if case.verdict == "external":
                expected = (case.browser or url).format(**origins)
                try:
                    wait_for(lambda: len(desktop.browser_urls()) > browser_before, 10, "the browser")
                except TimeoutError:
                    pass
            settle(1.0)
        new_urls = desktop.browser_urls()[browser_before:]
        # The program's own update checks (not the page's doing) may fall into any case.
        requests = [r.url for r in hub.requests_since(mark)
                    if not r.path.startswith("/__zelk/") and not r.path.startswith("/v1/desktop/update/")]
        new_pages = [c.href for c in hub.clients_since(mark) if c.top]

        if case.verdict == "external":
            ok_browser = (len(new_urls) == 1 and (new_urls[0].startswith(expected) if case.browser
                                                  else new_urls[0] == expected))
            if not ok_browser:
                problems.append((case.name, f"browser got {new_urls}"))
        elif new_urls:
            problems.append((case.name, f"browser got {new_urls}"))

        if where is None:
            # The page did not move: no request for the address, the same page still answers.
            if requests:
                problems.append((case.name, f"servers received {requests}"))
            if new_pages or page.gone:
                problems.append((case.name, f"the window left its page for {new_pages}"))
            elif page.eval("location.href") != page.href:
                problems.append((case.name, "the page's address changed"))
        elif moved is not None:
            document = prefix.split("#")[0]
            if not any(r == document for r in requests):
                problems.append((case.name, f"servers did not receive {document}: {requests}"))

        shown = program.shown_windows()
        if shown != [main]:
            problems.append((case.name, f"windows on screen: {shown}, main {main}"))

        if moved is not None:
            page = moved if moved.href.startswith(config.app_url + "/") else \
                navigate(hub, moved, config.app_url + "/", config.app_url + "/")

    # Last, as it leaves no page to drive: about:blank may be loaded in the window.
    browser_before = len(desktop.browser_urls())
    page.fire("location.assign('about:blank');")
    try:
        wait_for(lambda: page.gone, 10, "the page to go for about:blank")
    except TimeoutError:
        problems.append(("about:blank", "the window did not leave its page"))
    settle(0.5)
    if desktop.browser_urls()[browser_before:]:
        problems.append(("about:blank", f"browser got {desktop.browser_urls()[browser_before:]}"))

    assert problems == []


def test_navigation_with_frames_on_the_page(config, servers, desktop):
    """With child frames on the page a navigation may be a frame's own: a frame goes where it
    likes without the system browser hearing of it, while the main window keeps its policy."""
    hub = servers.hub
    hub.reset()
    origins = dict(servers.origins, port=config.port)
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)

    mark = hub.mark()
    page.run("var f = document.createElement('iframe'); f.src = %s; document.body.appendChild(f); return true;"
             % json.dumps(origins["other_port"] + "/framed"))
    frame = hub.wait_client(prefix=origins["other_port"] + "/framed", top=False, after=mark)

    # The frame moves to another site: it loads there, nothing else happens.
    mark = hub.mark()
    elsewhere = origins["other_port"] + "/framed-next"
    frame.fire("location.assign(%s);" % json.dumps(elsewhere))
    hub.wait_client(prefix=elsewhere, top=False, after=mark)
    settle(1.0)
    assert desktop.browser_urls() == []
    assert [c.href for c in hub.clients_since(mark) if c.top] == []
    assert not page.gone

    # The main window leaves for another site: the system browser gets it, the page stays.
    mark = hub.mark()
    away = origins["other_port"] + "/top-away"
    page.fire("location.assign(%s);" % json.dumps(away))
    wait_for(lambda: desktop.browser_urls() != [], 10, "the browser")
    settle(1.0)
    assert desktop.browser_urls() == [away]
    assert [c.href for c in hub.clients_since(mark) if c.top] == []
    assert not page.gone and page.eval("location.href") == page.href

    # And its own pages still load in it.
    navigate(hub, page, config.app_url + "/after-frames", config.app_url + "/after-frames")
    assert program.shown_windows() == [program.window()]
