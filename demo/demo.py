#!/usr/bin/python3
"""Starts the demo: a PKI in the demo folder, HTTPS servers on loopback for the demo app
(127.0.0.1), the API and update server (127.0.0.2) and the sign-in host (127.0.0.3), then the
program built with the demo settings.

  demo.py --binary PATH --pki DIR [--port 47400] [--screenshot PNG]

With --screenshot (for a machine without a display) the program runs in a private desktop
(Xvfb + openbox + its own D-Bus session with a notification server and a tray watcher); once
the page is up a screenshot is saved and everything stops. Otherwise the program runs on the
current desktop until it ends (tray › 종료, or Ctrl+C here).
"""

import argparse
import http.server
import os
import signal
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))

from harness.pki import ensure_pki  # noqa: E402

APP_PAGE = os.path.join(HERE, "app", "index.html")

SIMPLE_PAGE = """<!doctype html><html lang="ko"><head><meta charset="utf-8"><title>{title}</title>
<style>body {{ font-family: "NanumGothic", sans-serif; background: #f7f5fd; color: #5b5675;
padding: 24px; }} a {{ color: #6c5ce7; }}</style></head>
<body><h1>{title}</h1><p>{text}</p><p><a href="{back}">데모 앱으로 돌아가기</a></p></body></html>
"""


class DemoState:
    def __init__(self, port):
        self.port = port
        self.ready = threading.Event()
        self.ready_text = ""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZelkDemo/1"

    def log_message(self, *args):
        pass

    def _send(self, status, body=b"", content_type="text/html; charset=utf-8"):
        self.send_response(status)
        if status != 204:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        if self.path == "/__demo/ready":
            self.server.state.ready_text = body.decode("utf-8", "replace")
            self.server.state.ready.set()
        self._send(204)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        back = f"https://127.0.0.1:{self.server.state.port}/"
        role = self.server.role
        if path == "/favicon.ico":
            return self._send(404)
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
    for host, role in (("127.0.0.1", "app"), ("127.0.0.2", "api"), ("127.0.0.3", "identity")):
        server = Server(host, port, role, state, context)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    return servers


def headless(binary, state, screenshot):
    from harness.app import Program
    from harness.session import Session

    folder = os.path.dirname(os.path.abspath(screenshot))
    os.makedirs(folder, exist_ok=True)
    with Session("demo", folder) as session:
        session.start_service("notifications")
        session.start_service("watcher")
        program = Program(session, binary)
        if not state.ready.wait(60):
            session.save_evidence("demo-failed")
            raise SystemExit("the demo page did not come up within 60 s: " + program.stderr()[-800:])
        program.wait_shown(20)
        time.sleep(2)  # let the page paint
        if not session.x.screenshot(screenshot):
            raise SystemExit("could not take the screenshot")
        program.terminate()
    print(f"demo: the page came up ({'bridge connected' if state.ready_text == 'bridge' else 'no bridge'});"
          f" screenshot saved to {screenshot}")


def on_desktop(binary, state):
    env = dict(os.environ)
    env.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
    program = subprocess.Popen([binary], env=env)
    print("demo: running the program; end it from its tray menu (종료) or with Ctrl+C here")
    try:
        return program.wait()
    except KeyboardInterrupt:
        program.send_signal(signal.SIGTERM)
        try:
            return program.wait(timeout=20)
        except subprocess.TimeoutExpired:
            program.kill()
            return program.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--pki", required=True)
    parser.add_argument("--port", type=int, default=47400)
    parser.add_argument("--screenshot")
    options = parser.parse_args()

    pki = ensure_pki(options.pki)
    state = DemoState(options.port)
    servers = start_servers(pki, options.port, state)
    print(f"demo: app https://127.0.0.1:{options.port}/, API https://127.0.0.2:{options.port}/,"
          f" sign-in https://127.0.0.3:{options.port}/")
    try:
        if options.screenshot:
            headless(options.binary, state, options.screenshot)
            return 0
        return on_desktop(options.binary, state)
    finally:
        for server in servers:
            server.shutdown()
            server.server_close()


if __name__ == "__main__":
    sys.exit(main())
