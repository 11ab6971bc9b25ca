#!/usr/bin/python3
"""Starts the demo: the demo PKI, HTTPS servers on loopback for the demo app (127.0.0.1), the
API and update server (127.0.0.2) and the sign-in host (127.0.0.3), then the program built
with the demo settings.

  demo.py --binary PATH --pki DIR [--port 47400] [--screenshot PNG]

With --screenshot (for a machine without a display) the program runs in a private desktop
(Xvfb + openbox + its own D-Bus session with a notification server and a tray host); once the
page is up the demo clicks each command button, waits for the answers, saves a screenshot and
stops everything. Otherwise the program runs on the current desktop until it ends (tray › 종료,
or Ctrl+C here). Either way the page's answers and events are printed here.
"""

import argparse
import http.server
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools"))

from desktop_kit.pki import ensure_pki  # noqa: E402

APP_PAGE = os.path.join(HERE, "app", "index.html")
ATTACHMENT_PATH = "/files/7/notes"
ATTACHMENT_NAME = "회의록.txt"
ATTACHMENT_TEXT = "ZELK 데모 회의록\n- 회의는 오후 3시예요.\n"
WINDOW_TITLE = "ZELK"
# The command buttons the page reports, in the order they are clicked.
BUTTONS = ("notify", "badge", "update", "hotkeys", "bad")

SIMPLE_PAGE = """<!doctype html><html lang="ko"><head><meta charset="utf-8"><title>{title}</title>
<style>body {{ font-family: "NanumGothic", sans-serif; background: #f7f5fd; color: #5b5675;
padding: 24px; }} a {{ color: #6c5ce7; }}</style></head>
<body><h1>{title}</h1><p>{text}</p><p><a href="{back}">데모 앱으로 돌아가기</a></p></body></html>
"""


def say(text):
    print(f"demo: {text}", flush=True)


class DemoState:
    """What the page reported: its load (with its button positions) and its answers."""

    def __init__(self, port):
        self.port = port
        self.lock = threading.Condition()
        self.ready = None
        self.answers = []

    def page_ready(self, text):
        try:
            report = json.loads(text)
        except ValueError:
            report = {}
        if not isinstance(report, dict):
            report = {}
        with self.lock:
            first = self.ready is None
            self.ready = report
            self.lock.notify_all()
        if first:
            say("the page has loaded (" + ("bridge connected" if report.get("bridge") else "NO bridge") + ")")

    def page_log(self, text):
        kind, _, rest = text.partition(" ")
        say(f"page {kind}: {rest}")
        if kind == "answer":
            with self.lock:
                self.answers.append(rest)
                self.lock.notify_all()

    def wait(self, predicate, timeout):
        with self.lock:
            return self.lock.wait_for(predicate, timeout)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZelkDemo/1"

    def log_message(self, *args):
        pass

    def _send(self, status, body=b"", content_type="text/html; charset=utf-8", headers=()):
        self.send_response(status)
        if status != 204:
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if body and status != 204 and self.command != "HEAD":
            self.wfile.write(body)

    def do_POST(self):
        try:
            length = max(0, min(int(self.headers.get("Content-Length") or 0), 64 * 1024))
        except ValueError:
            return self._send(400)
        text = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        path = urllib.parse.urlsplit(self.path).path
        if self.server.role == "app" and path == "/__demo/ready":
            self.server.state.page_ready(text)
        elif self.server.role == "app" and path == "/__demo/log":
            self.server.state.page_log(text)
        self._send(204)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        back = f"https://127.0.0.1:{self.server.state.port}/"
        role = self.server.role
        if path == "/favicon.ico":
            return self._send(404)
        if role == "app" and path == ATTACHMENT_PATH:
            # A chat attachment: the program asks where to save it, in the download folder.
            name = urllib.parse.quote(ATTACHMENT_NAME)
            return self._send(200, ATTACHMENT_TEXT.encode(), "text/plain; charset=utf-8",
                              [("Content-Disposition", f"attachment; filename*=UTF-8''{name}")])
        if role == "app":
            with open(APP_PAGE, "rb") as f:
                return self._send(200, f.read())
        if role == "api":
            if path.startswith("/v1/desktop/update/"):
                return self._send(204)  # no newer release
            page = SIMPLE_PAGE.format(title="API 서버", text="ZELK API 서버의 데모 페이지예요. 창 안에 머물러요.",
                                      back=back)
            return self._send(200, page.encode())
        page = SIMPLE_PAGE.format(title="로그인 (데모)",
                                  text="로그인 서비스의 데모 페이지예요. 이곳에서는 데스크톱 명령을 쓸 수 없어요.",
                                  back=back)
        return self._send(200, page.encode())

    do_HEAD = do_GET


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, host, port, role, state, context):
        self.role = role
        self.state = state
        self.context = context
        super().__init__((host, port), Handler)

    def finish_request(self, request, client_address):
        try:
            request.settimeout(30)
            request = self.context.wrap_socket(request, server_side=True)
            request.settimeout(None)
            super().finish_request(request, client_address)
        except (ssl.SSLError, OSError):
            pass
        finally:
            try:
                request.close()
            except OSError:
                pass


def start_servers(pki, port, state):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pki.cert, pki.key)
    servers = []
    try:
        for host, role in (("127.0.0.1", "app"), ("127.0.0.2", "api"), ("127.0.0.3", "identity")):
            try:
                server = Server(host, port, role, state, context)
            except OSError as error:
                raise SystemExit(f"demo: cannot serve on {host}:{port} ({error.strerror}); "
                                 "is another demo still running?") from None
            servers.append(server)
            threading.Thread(target=server.serve_forever, daemon=True).start()
    except BaseException:
        stop_servers(servers)
        raise
    return servers


def stop_servers(servers):
    for server in servers:
        server.shutdown()
        server.server_close()


def headless(binary, state, screenshot):
    from desktop import Desktop, wait_for

    folder = os.path.dirname(os.path.abspath(screenshot))
    os.makedirs(folder, exist_ok=True)
    logs = os.path.join(folder, "demo-logs")
    shutil.rmtree(logs, ignore_errors=True)  # those of an earlier run that failed
    with Desktop() as desktop:
        try:
            services = desktop.start_services(click_notifications=True)
            threading.Thread(target=relay, args=(services,), daemon=True).start()
            say(f"private desktop on display {desktop.env['DISPLAY']}")
            program = desktop.spawn("zelk-desktop", [binary])
            check = program_check(program)

            if not state.wait(lambda: state.ready is not None or not program.running(), 60) or not program.running():
                check()
                raise RuntimeError("the demo page did not load within 60 s")
            window = None

            def shown():
                nonlocal window
                check()
                window = desktop.window(program.popen.pid, WINDOW_TITLE)
                return window is not None
            wait_for(shown, 20, "the program's window")
            time.sleep(1)  # let the page paint

            if state.ready.get("bridge"):
                click_buttons(desktop, window, state, check)
            else:
                say("the page has no bridge to the program; not clicking its buttons")
            time.sleep(1.5)  # answers and events on screen
            check()
            desktop.screenshot(screenshot)
            code = stop(program)
            if code not in (0, -signal.SIGTERM):
                raise RuntimeError(f"the program ended with code {code}: {program.log_text()[-800:]}")
            if not state.ready.get("bridge"):
                raise RuntimeError("the page came up without the desktop bridge")
        except BaseException:
            desktop.keep_logs(logs)
            print(f"demo: logs kept in {logs}", file=sys.stderr, flush=True)
            try:
                desktop.screenshot(os.path.join(logs, "failure.png"))
            except Exception:  # the display may be gone
                pass
            raise
    say(f"screenshot saved to {screenshot}")


def program_check(program):
    def check():
        if not program.running():
            raise RuntimeError(f"the program ended (code {program.popen.returncode}): {program.log_text()[-1500:]}")
    return check


def stop(program, timeout=20):
    """Ends the program as the desktop would (SIGTERM) and returns its exit code."""
    program.popen.send_signal(signal.SIGTERM)
    try:
        code = program.popen.wait(timeout)
    except subprocess.TimeoutExpired:
        code = None
    program.stop()
    if code is None:
        raise RuntimeError(f"the program did not end within {timeout} s of SIGTERM")
    return code


def click_buttons(desktop, window, state, check):
    """Clicks every command button (real X input) and waits for each answer."""
    scale = state.ready.get("scale") or 1
    where = {b.get("id"): b for b in state.ready.get("buttons") or [] if isinstance(b, dict)}
    for name in BUTTONS:
        button = where.get(name)
        if button is None:
            raise RuntimeError(f"the page did not report its {name!r} button")
        before = len(state.answers)
        desktop.click(window, round(button["x"] * scale), round(button["y"] * scale))
        if not state.wait(lambda: len(state.answers) > before, 15):
            check()
            raise RuntimeError(f"no answer within 15 s after clicking the {name!r} button")


def relay(stream):
    """Prints what the desktop services say (notifications, the tray)."""
    for line in iter(stream.readline, b""):
        say(line.decode("utf-8", "replace").rstrip())


def on_desktop(binary):
    env = dict(os.environ)
    env.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
    program = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL, start_new_session=True)
    say("running the program; end it from its tray menu (종료) or with Ctrl+C here")
    try:
        code = program.wait()
    except KeyboardInterrupt:
        program.send_signal(signal.SIGTERM)
        try:
            code = program.wait(timeout=20)
        except subprocess.TimeoutExpired:
            program.kill()
            code = program.wait()
    try:
        os.killpg(program.pid, signal.SIGKILL)  # the web engine's helpers, if any are left
    except (ProcessLookupError, PermissionError):
        pass
    say(f"the program ended (code {code})")
    return 0 if code in (0, -signal.SIGTERM) else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--pki", required=True)
    parser.add_argument("--port", type=int, default=47400)
    parser.add_argument("--screenshot")
    options = parser.parse_args()
    if not os.access(options.binary, os.X_OK):
        raise SystemExit(f"demo: no program at {options.binary}")

    # SIGTERM and SIGHUP end the demo the way Ctrl+C does, so everything started is stopped.
    def interrupt(*_):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, interrupt)
    signal.signal(signal.SIGHUP, interrupt)

    pki = ensure_pki(options.pki)
    state = DemoState(options.port)
    servers = start_servers(pki, options.port, state)
    say(f"app https://127.0.0.1:{options.port}/, API https://127.0.0.2:{options.port}/,"
        f" sign-in https://127.0.0.3:{options.port}/ (CA {pki.ca})")
    try:
        if options.screenshot:
            headless(options.binary, state, options.screenshot)
            return 0
        return on_desktop(options.binary)
    except KeyboardInterrupt:
        say("stopped")
        return 130
    except (RuntimeError, TimeoutError, OSError) as error:
        print(f"demo: failed: {error}", file=sys.stderr, flush=True)
        return 1
    finally:
        stop_servers(servers)


if __name__ == "__main__":
    sys.exit(main())
