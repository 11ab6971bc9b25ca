"""HTTPS (and plain HTTP) servers on loopback that record every request and serve a harness
page. The page long-polls its server for script steps, runs each one and posts the result back,
so a test can drive any page the program shows: call its commands, navigate, open pop-ups,
create frames. All servers share one Hub, so a page on any origin reaches the same test.

Harness API under /__zelk/ (CORS-open, so a data: page can use it too):
  POST /__zelk/hello   {client, href, top}         a page (or frame) announces itself
  GET  /__zelk/next?client=ID                      long poll: the next step or 204
  POST /__zelk/result  {client, step, ok, value|error, name}
  POST /__zelk/bye     {client}                    sent on pagehide
  POST /__zelk/gesture {client}                    a click on the page's button
  GET  /__zelk/harness.js                          the driver script
Every other GET answers the harness page, unless a test set a route for that path
(hub.routes[path] = (status, content type, body[, extra headers])); a route that is a callable
is called with the request handler and answers by itself (streams that trickle or never end).
"""

import http.server
import json
import os
import socket
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

HARNESS_JS = r"""
(function () {
  if (window.__zelkHarness) return;
  window.__zelkHarness = true;
  var script = document.currentScript;
  var base = script && script.src ? new URL(script.src).origin : location.origin;
  var id = 'c' + Date.now().toString(36) + Math.random().toString(36).slice(2, 10);
  window.__zelkClient = id;
  var AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  function post(path, data) {
    return fetch(base + path, {method: 'POST', body: JSON.stringify(data), cache: 'no-store',
                               headers: {'Content-Type': 'text/plain'}});
  }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  window.addEventListener('pagehide', function () {
    try { navigator.sendBeacon(base + '/__zelk/bye', JSON.stringify({client: id})); } catch (e) {}
  });
  async function loop() {
    for (;;) {
      try {
        await post('/__zelk/hello', {client: id, href: location.href, top: window.top === window});
        break;
      } catch (e) { await sleep(200); }
    }
    for (;;) {
      var step;
      try {
        var r = await fetch(base + '/__zelk/next?client=' + id, {cache: 'no-store'});
        if (r.status !== 200) { if (r.status !== 204) await sleep(200); continue; }
        step = await r.json();
      } catch (e) { await sleep(200); continue; }
      var out = {client: id, step: step.id};
      try {
        var value = await new AsyncFunction(step.code)();
        out.ok = true;
        out.value = value === undefined ? null : value;
        JSON.stringify(out);
      } catch (e) {
        out.ok = false;
        out.value = null;
        out.error = (e && e.message !== undefined) ? String(e.message) : String(e);
        out.name = (e && e.name) ? String(e.name) : '';
      }
      for (var i = 0; i < 20; i++) {
        try { await post('/__zelk/result', out); break; } catch (e) { await sleep(200); }
      }
    }
  }
  loop();
})();
"""

HARNESS_PAGE = """<!doctype html>
<html lang="ko"><head><meta charset="utf-8"><title>ZELK harness</title>
<style>
html, body { margin: 0; height: 100%; font-family: sans-serif; background: #f7f5fd; }
#gesture { position: fixed; inset: 0; width: 100%; height: 100%; border: 0; background: #e8e4f8;
           font-size: 20px; color: #5b5675; }
</style></head>
<body>
<button id="gesture">harness</button>
<script src="/__zelk/harness.js"></script>
<script>
document.getElementById('gesture').textContent = location.href;
document.getElementById('gesture').addEventListener('click', function (ev) {
  var act = window.__zelkGesture;
  window.__zelkGesture = null;
  // Reported first: the action may end the page.
  navigator.sendBeacon('/__zelk/gesture', JSON.stringify({client: window.__zelkClient}));
  if (act) act(ev);
});
</script>
</body></html>
"""


class PageError(Exception):
    """A step that threw in the page: `message` is the error's message, `name` its name."""

    def __init__(self, message, name=""):
        super().__init__(f"{name}: {message}" if name else message)
        self.message = message
        self.name = name


@dataclass
class Request:
    server: str      # "https://127.0.0.1:47443" and the like
    method: str
    path: str        # path with query
    headers: dict    # lower-case names
    body: bytes
    time: float

    @property
    def url(self):
        return self.server + self.path


@dataclass
class ClientInfo:
    id: str
    href: str
    top: bool
    server: str
    seq: int
    time: float
    gone: bool = False


@dataclass
class _Step:
    id: int
    client: str
    code: str
    result: dict = None
    taken: bool = False


class Hub:
    """State shared by all servers: the request log, the pages and their pending steps."""

    def __init__(self):
        self._cond = threading.Condition()
        self.requests = []
        self.clients = {}
        self._steps = {}
        self._queues = {}
        self._seq = 0
        self._step_ids = 0
        self.routes = {}
        self.gestures = {}
        self._polls = {}

    # --- bookkeeping, called by the handlers -------------------------------------------
    def record(self, request):
        with self._cond:
            self.requests.append(request)
            self._cond.notify_all()

    def hello(self, data, server):
        with self._cond:
            self._seq += 1
            info = ClientInfo(id=str(data["client"]), href=str(data.get("href", "")),
                              top=bool(data.get("top")), server=server, seq=self._seq,
                              time=time.monotonic())
            self.clients[info.id] = info
            self._queues.setdefault(info.id, [])
            self._cond.notify_all()

    def bye(self, client):
        with self._cond:
            if client in self.clients:
                self.clients[client].gone = True
            self._cond.notify_all()

    def gesture(self, client):
        with self._cond:
            self.gestures[client] = self.gestures.get(client, 0) + 1
            self._cond.notify_all()

    def next_step(self, client, wait):
        deadline = time.monotonic() + wait
        with self._cond:
            # Only the page's latest poll takes steps: an older one may be a request the page
            # has given up (WebKit ends a page's requests in flight when the window starts a
            # load), and a step handed to it would be lost.
            self._polls[client] = poll = self._polls.get(client, 0) + 1
            self._cond.notify_all()
            while True:
                if self._polls[client] != poll:
                    return None
                queue = self._queues.setdefault(client, [])
                if queue:
                    step = queue.pop(0)
                    step.taken = True
                    return {"id": step.id, "code": step.code}
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)

    def result(self, data):
        with self._cond:
            step = self._steps.get(data.get("step"))
            if step is not None and step.client == data.get("client"):
                step.result = data
            self._cond.notify_all()

    # --- for tests ----------------------------------------------------------------------
    def reset(self):
        """Forgets the requests and routes; pages stay (use `mark` to look only at new ones)."""
        with self._cond:
            self.requests.clear()
            self.routes.clear()
            self._cond.notify_all()

    def mark(self):
        """A point in time: pass it to `wait_client(after=...)` and `requests_since`."""
        with self._cond:
            return (self._seq, len(self.requests))

    def wait_until(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                value = predicate()
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}")
                self._cond.wait(min(left, 0.5))

    def wait_client(self, prefix=None, top=True, after=None, timeout=30):
        """The latest page that announced itself after `after` whose address starts with
        `prefix` (top frame or sub-frame as asked)."""
        after_seq = after[0] if after else 0

        def find():
            found = [c for c in self.clients.values()
                     if c.seq > after_seq and c.top == top and not c.gone
                     and (prefix is None or c.href.startswith(prefix))]
            return max(found, key=lambda c: c.seq) if found else None

        info = self.wait_until(find, timeout, f"a page at {prefix or 'any address'} (top={top})")
        return Page(self, info)

    def clients_since(self, mark):
        with self._cond:
            return [c for c in self.clients.values() if c.seq > mark[0]]

    def requests_since(self, mark=None):
        with self._cond:
            return list(self.requests[mark[1] if mark else 0:])

    def wait_request(self, match, after=None, timeout=30, what="a request"):
        start = after[1] if after else 0
        return self.wait_until(
            lambda: next((r for r in self.requests[start:] if match(r)), None), timeout, what)

    def run(self, client, code, timeout, wait_result=True):
        with self._cond:
            self._step_ids += 1
            step = _Step(id=self._step_ids, client=client, code=code)
            self._steps[step.id] = step
            self._queues.setdefault(client, []).append(step)
            self._cond.notify_all()
        try:
            if wait_result:
                self.wait_until(lambda: step.result is not None, timeout,
                                f"page {client} to run: {code[:120]}")
            else:
                self.wait_until(lambda: step.taken, timeout, f"page {client} to take: {code[:120]}")
        finally:
            with self._cond:
                queue = self._queues.get(client, [])
                if step in queue:
                    queue.remove(step)
        return step.result


class Page:
    """One page (or frame) showing the harness page; `run` executes an async function body."""

    def __init__(self, hub, info):
        self.hub = hub
        self.info = info

    @property
    def id(self):
        return self.info.id

    @property
    def href(self):
        return self.info.href

    @property
    def gone(self):
        return self.info.gone

    def run(self, code, timeout=15):
        result = self.hub.run(self.id, code, timeout)
        if not result.get("ok"):
            raise PageError(result.get("error", ""), result.get("name", ""))
        return result.get("value")

    def fire(self, code, timeout=15):
        """Hands the page a step without waiting for its result: for steps that may end the
        page (navigations)."""
        self.hub.run(self.id, code, timeout, wait_result=False)

    def eval(self, expression, timeout=15):
        return self.run(f"return ({expression});", timeout)

    def invoke(self, command, args, timeout=15):
        """Calls window.zelkDesktop.invoke: ("ok", value) or ("error", message)."""
        code = ("try { return {ok: true, value: await window.zelkDesktop.invoke(%s, %s)}; }"
                " catch (e) { return {ok: false, error: (e && e.message !== undefined) ? String(e.message) : String(e),"
                " isError: e instanceof Error}; }") % (json.dumps(command), json.dumps(args))
        out = self.run(code, timeout)
        return ("ok", out["value"]) if out["ok"] else ("error", out["error"])

    def arm_gesture(self, body):
        """Makes the next click on the page's full-window button run `body` (JS, with `ev`);
        returns the number of clicks seen so far, for `wait_gesture`."""
        self.run("window.__zelkGesture = function (ev) { %s }; return true;" % body)
        with self.hub._cond:
            return self.hub.gestures.get(self.id, 0)

    def wait_gesture(self, seen, timeout=10):
        self.hub.wait_until(lambda: self.hub.gestures.get(self.id, 0) > seen, timeout,
                            "the click to reach the page")

    def alive(self, timeout=5):
        try:
            return self.eval("location.href", timeout) is not None
        except (TimeoutError, PageError):
            return False


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZelkHarness/1"

    def log_message(self, *args):
        pass

    @property
    def hub(self):
        return self.server.hub

    def _send(self, status, body=b"", content_type="text/plain; charset=utf-8", extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Access-Control-Allow-Origin", "*")
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _handle(self):
        body = self._read_body() if self.command in ("POST", "PUT") else b""
        self.hub.record(Request(server=self.server.origin, method=self.command, path=self.path,
                                headers={k.lower(): v for k, v in self.headers.items()},
                                body=body, time=time.monotonic()))
        parsed = urllib.parse.urlsplit(self.path)
        path = parsed.path
        if self.command == "OPTIONS":
            return self._send(204, extra={"Access-Control-Allow-Methods": "GET, POST",
                                          "Access-Control-Allow-Headers": "*"})
        if path.startswith("/__zelk/"):
            return self._harness(path, parsed, body)
        route = self.hub.routes.get(path)
        if callable(route):
            return route(self)
        if route is not None:
            status, content_type, content, *extra = route
            return self._send(status, content.encode() if isinstance(content, str) else content, content_type,
                              extra[0] if extra else None)
        if path == "/favicon.ico":
            return self._send(404)
        return self._send(200, HARNESS_PAGE.encode(), "text/html; charset=utf-8")

    def _harness(self, path, parsed, body):
        if path == "/__zelk/harness.js":
            return self._send(200, HARNESS_JS.encode(), "text/javascript; charset=utf-8")
        if path == "/__zelk/slow":
            # A page whose document takes its time: a navigation to it stays provisional.
            ms = int(urllib.parse.parse_qs(parsed.query).get("ms", ["1000"])[0])
            time.sleep(min(ms, 10000) / 1000)
            return self._send(200, HARNESS_PAGE.encode(), "text/html; charset=utf-8")
        if path == "/__zelk/next":
            client = urllib.parse.parse_qs(parsed.query).get("client", [""])[0]
            step = self.hub.next_step(client, wait=10)
            if step is None:
                return self._send(204)
            return self._send(200, json.dumps(step).encode(), "application/json")
        try:
            data = json.loads(body or b"{}")
        except ValueError:
            return self._send(400)
        if path == "/__zelk/hello":
            self.hub.hello(data, self.server.origin)
        elif path == "/__zelk/result":
            self.hub.result(data)
        elif path == "/__zelk/bye":
            self.hub.bye(str(data.get("client", "")))
        elif path == "/__zelk/gesture":
            self.hub.gesture(str(data.get("client", "")))
        else:
            return self._send(404)
        return self._send(204)

    do_GET = do_POST = do_HEAD = do_OPTIONS = do_PUT = _handle


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, host, port, hub, tls_context):
        self.hub = hub
        self.tls_context = tls_context
        self.connections = set()  # open client sockets, so a stop can end them too
        self.connections_lock = threading.Lock()
        super().__init__((host, port), _Handler)
        scheme = "https" if tls_context else "http"
        self.origin = f"{scheme}://{host}:{self.server_address[1]}"

    def drop_connections(self):
        with self.connections_lock:
            for connection in list(self.connections):
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the connection's own thread, so one stalled client cannot
        # hold up the accept loop.
        if self.tls_context is not None:
            try:
                request.settimeout(30)
                request = self.tls_context.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (ssl.SSLError, OSError):
                request.close()
                return
        with self.connections_lock:
            self.connections.add(request)
        try:
            super().finish_request(request, client_address)
        except (ConnectionError, ssl.SSLError, socket.timeout, OSError):
            pass
        finally:
            with self.connections_lock:
                self.connections.discard(request)
            if self.tls_context is not None:
                try:
                    request.close()
                except OSError:
                    pass


@dataclass
class Servers:
    """Started servers: `origins` maps a name to its origin text."""
    hub: Hub
    origins: dict = field(default_factory=dict)
    _servers: list = field(default_factory=list)
    _stopped: dict = field(default_factory=dict)

    def start(self, name, host, port, tls_context):
        server = _Server(host, port, self.hub, tls_context)
        thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                                  name=f"server-{name}", daemon=True)
        thread.start()
        self._servers.append((server, thread))
        self.origins[name] = server.origin
        return server.origin

    def stop_origin(self, name):
        """Stops the server of one origin (its port is free again): the origin is unreachable
        until `restart_origin`."""
        for entry in list(self._servers):
            server, thread = entry
            if server.origin == self.origins.get(name):
                server.shutdown()
                server.server_close()
                # Kept-alive connections would go on being served.
                server.drop_connections()
                thread.join(timeout=5)
                self._servers.remove(entry)
                self._stopped[name] = (server.server_address[0], server.server_address[1], server.tls_context)

    def restart_origin(self, name, tls_context=None):
        """Serves the origin again; `tls_context` in place of its own (another certificate)."""
        host, port, context = self._stopped.pop(name)
        return self.start(name, host, port, tls_context or context)

    def stop(self):
        for server, thread in self._servers:
            server.shutdown()
            server.server_close()
            thread.join(timeout=5)
        self._servers.clear()


def tls_context(pki):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pki.cert, pki.key)
    return context


def start_test_servers(pki, port):
    """The app (127.0.0.1), API (127.0.0.2) and identity (127.0.0.3) origins on `port`, an https
    server on 127.0.0.1 at a free port (same host, other port) and a plain http one."""
    servers = Servers(Hub())
    context = tls_context(pki)
    try:
        servers.start("app", "127.0.0.1", port, context)
        servers.start("api", "127.0.0.2", port, context)
        servers.start("identity", "127.0.0.3", port, context)
        servers.start("other_port", "127.0.0.1", 0, context)
        servers.start("http", "127.0.0.1", 0, None)
    except BaseException:
        servers.stop()
        raise
    return servers
