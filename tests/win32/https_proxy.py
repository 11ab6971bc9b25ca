"""Loopback proxies for the WinHTTP client's tests: one that records each request it is asked to
forward (the CONNECT line for https, the request line for plain http) and forwards it, and one
that answers every request with 407, as a proxy that wants a sign-in does. The recording proxy
also serves, as an ordinary server (requests without a host in their target):
  /record     what it has forwarded since the last look, one line a request, and forgets it
  /proxy.pac  a proxy script that sends localhost through the recording proxy
  /direct.pac a proxy script that sends everything direct

Command line: python3 https_proxy.py DIR
DIR receives, once both listen, proxy-ports (one line: recording sign-in). They run until stdin
closes or SIGTERM arrives.
"""

import os
import signal
import socket
import socketserver
import sys
import threading


class State:
    record = []
    lock = threading.Lock()
    port = 0


def read_head(stream):
    head = b""
    while b"\r\n\r\n" not in head:
        data = stream.recv(4096)
        if not data:
            return None, b""
        head += data
        if len(head) > 65536:
            return None, b""
    head, rest = head.split(b"\r\n\r\n", 1)
    return head + b"\r\n\r\n", rest


def answer(stream, status, reason, body=b"", extra=""):
    stream.sendall(f"HTTP/1.1 {status} {reason}\r\nContent-Length: {len(body)}\r\n{extra}"
                   "Connection: close\r\n\r\n".encode() + body)


def pump(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    for s in (target,):
        try:
            s.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def tunnel(client, server, rest=b""):
    if rest:
        server.sendall(rest)
    back = threading.Thread(target=pump, args=(server, client), daemon=True)
    back.start()
    pump(client, server)
    back.join(60)


def split_host(authority, default_port):
    host, _, port = authority.rpartition(":")
    if not host or not port.isdigit():
        return authority, default_port
    return host.strip("[]"), int(port)


def serve_own(stream, target):
    if target == "/record":
        with State.lock:
            body = "".join(line + "\n" for line in State.record).encode()
            State.record.clear()
        answer(stream, 200, "OK", body)
    elif target in ("/proxy.pac", "/direct.pac"):
        if target == "/proxy.pac":
            script = ('function FindProxyForURL(url, host) {\n'
                      f'  if (host == "localhost") return "PROXY 127.0.0.1:{State.port}";\n'
                      '  return "DIRECT";\n}\n')
        else:
            script = 'function FindProxyForURL(url, host) { return "DIRECT"; }\n'
        answer(stream, 200, "OK", script.encode(), "Content-Type: application/x-ns-proxy-autoconfig\r\n")
    else:
        answer(stream, 404, "Not Found")


def forward(stream, head, rest):
    line = head.split(b"\r\n", 1)[0].decode("latin-1")
    method, target, _ = line.split(" ", 2)
    if target.startswith("/"):
        serve_own(stream, target)
        return
    with State.lock:
        State.record.append(f"{method} {target}")
    if method == "CONNECT":
        host, port = split_host(target, 443)
        try:
            server = socket.create_connection((host, port), timeout=10)
        except OSError:
            answer(stream, 502, "Bad Gateway")
            return
        server.settimeout(None)
        stream.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        with server:
            tunnel(stream, server, rest)
        return
    # Plain http in absolute form: sent on in origin form.
    if not target.startswith("http://"):
        answer(stream, 400, "Bad Request")
        return
    authority, _, path = target[len("http://"):].partition("/")
    host, port = split_host(authority, 80)
    try:
        server = socket.create_connection((host, port), timeout=10)
    except OSError:
        answer(stream, 502, "Bad Gateway")
        return
    server.settimeout(None)
    first, _, others = head.partition(b"\r\n")
    with server:
        server.sendall(f"{method} /{path} HTTP/1.1\r\n".encode() + others)
        tunnel(stream, server, rest)


def sign_in(stream, head, rest):
    line = head.split(b"\r\n", 1)[0].decode("latin-1")
    with State.lock:
        State.record.append("407 " + line.rsplit(" ", 1)[0])
    answer(stream, 407, "Proxy Authentication Required", b"sign in first",
           'Proxy-Authenticate: Basic realm="zelk test proxy"\r\n')


def server(serve):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            try:
                head, rest = read_head(self.request)
                if head is not None:
                    serve(self.request, head, rest)
            except (OSError, ValueError):
                pass

    class Server(socketserver.ThreadingTCPServer):
        daemon_threads = True
        allow_reuse_address = True

    s = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=s.serve_forever, daemon=True).start()
    return s.server_address[1]


def main():
    work = sys.argv[1]
    State.port = server(forward)
    sign_in_port = server(sign_in)
    with open(os.path.join(work, "proxy-ports.tmp"), "w") as out:
        out.write(f"{State.port} {sign_in_port}\n")
    os.replace(os.path.join(work, "proxy-ports.tmp"), os.path.join(work, "proxy-ports"))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        while sys.stdin.read(1):
            pass
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
