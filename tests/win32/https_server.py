"""The servers the WinHTTP client's tests talk to, on localhost: a test certificate authority of
their own (made here with the openssl command), an HTTPS server with a certificate from it, one
whose certificate comes from another authority, one whose certificate names another host, and a
plain HTTP server that counts what reaches it.

Command line: python3 https_server.py DIR
DIR receives ca.der (the authority the client is to trust) and, once every server listens,
ports (one line: good other-ca other-name plain). The servers run until stdin closes or
SIGTERM arrives.
"""

import os
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time

PATTERN = bytes(range(251))


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, timeout=60)


def make_pki(work):
    for ca in ("ca", "other-ca"):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{ca}-key.pem",
                "-out", f"{ca}.pem", "-days", "2", "-subj", f"/CN=ZELK desktop test {ca}",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=work)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server-key.pem",
            "-out", "server.csr", "-subj", "/CN=localhost", cwd=work)
    for name, ca, host in (("good", "ca", "localhost"), ("other-ca", "other-ca", "localhost"),
                           ("other-name", "ca", "elsewhere.test")):
        with open(os.path.join(work, f"{name}.ext"), "w") as ext:
            ext.write("basicConstraints=critical,CA:FALSE\n"
                      "keyUsage=critical,digitalSignature,keyEncipherment\n"
                      "extendedKeyUsage=serverAuth\n"
                      f"subjectAltName=DNS:{host}\n")
        openssl("x509", "-req", "-in", "server.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}-key.pem",
                "-set_serial", str(int(time.time() * 1000)), "-out", f"{name}.pem", "-days", "2",
                "-sha256", "-extfile", f"{name}.ext", cwd=work)
    openssl("x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der", cwd=work)


class State:
    plain_requests = 0
    untrusted_requests = 0
    lock = threading.Lock()
    ports = {}


def read_head(stream):
    head = b""
    while b"\r\n\r\n" not in head:
        data = stream.recv(4096)
        if not data:
            return None
        head += data
    return head.split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n"


def answer(stream, status, body=b"", extra=""):
    reason = {200: "OK", 201: "Created", 301: "Moved Permanently", 302: "Found",
              307: "Temporary Redirect", 404: "Not Found"}.get(status, "Status")
    stream.sendall(f"HTTP/1.1 {status} {reason}\r\nContent-Length: {len(body)}\r\n{extra}"
                   "Connection: close\r\n\r\n".encode() + body)


def redirect(stream, status, location):
    answer(stream, status, extra=f"Location: {location}\r\n")


def serve_good(stream, head):
    path = head.split(b" ", 2)[1].decode()
    # Wine's WinHTTP names the whole address in a request it sends through a proxy's tunnel,
    # which a server takes as it takes the path alone.
    if path.startswith("https://"):
        path = "/" + path[len("https://"):].partition("/")[2]
    good = State.ports["good"]
    if path == "/head":
        answer(stream, 201, head)
    elif path == "/missing":
        answer(stream, 404, b"not here")
    elif path.startswith("/large/"):
        size = int(path[len("/large/"):])
        body = (PATTERN * (size // len(PATTERN) + 1))[:size]
        answer(stream, 200, body)
    elif path.startswith("/chunked/"):
        size = int(path[len("/chunked/"):])
        body = (PATTERN * (size // len(PATTERN) + 1))[:size]
        stream.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")
        for start in range(0, size, 40000):
            piece = body[start:start + 40000]
            stream.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
        stream.sendall(b"0\r\n\r\n")
    elif path == "/no-content":
        # No length, as 204 needs none, and the connection kept open: the answer is complete.
        stream.sendall(b"HTTP/1.1 204 No Content\r\nConnection: keep-alive\r\n\r\n")
        stream.settimeout(30)
        while stream.recv(1):
            pass
    elif path == "/redirect/https":
        redirect(stream, 302, f"https://localhost:{good}/redirect/relative")
    elif path == "/redirect/relative":
        redirect(stream, 307, "/head")
    elif path.startswith("/redirect/query?"):
        # Relative to the path, not to the slash in the query.
        redirect(stream, 302, "relative")
    elif path == "/redirect/http":
        redirect(stream, 301, f"http://localhost:{State.ports['plain']}/head")
    elif path == "/redirect/loop":
        redirect(stream, 302, "/redirect/loop")
    elif path == "/plain-requests":
        with State.lock:
            answer(stream, 200, str(State.plain_requests).encode())
    elif path == "/untrusted-requests":
        with State.lock:
            answer(stream, 200, str(State.untrusted_requests).encode())
    elif path == "/trickle":
        # Fast enough for any stall limit, far too slow to finish: a byte every 100 ms of 100000.
        stream.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n")
        for _ in range(300):
            stream.sendall(b"x")
            time.sleep(0.1)
    elif path == "/stall":
        # Three bytes of a hundred, then nothing until the client hangs up.
        stream.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nabc")
        stream.settimeout(30)
        while stream.recv(1):
            pass
    else:
        answer(stream, 404)


def server(name, context, serve):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            stream = self.request
            try:
                if context is not None:
                    stream = context.wrap_socket(stream, server_side=True)
                head = read_head(stream)
                if head is not None:
                    serve(stream, head)
            except (OSError, ssl.SSLError):
                pass  # a client that refuses the certificate or hangs up

    class Server(socketserver.ThreadingTCPServer):
        daemon_threads = True
        allow_reuse_address = True

    s = Server(("127.0.0.1", 0), Handler)
    State.ports[name] = s.server_address[1]
    threading.Thread(target=s.serve_forever, daemon=True).start()
    return s


def tls(work, cert):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(work, f"{cert}.pem"), os.path.join(work, "server-key.pem"))
    return context


def main():
    work = sys.argv[1]
    make_pki(work)

    def count_plain(stream, head):
        with State.lock:
            State.plain_requests += 1
        answer(stream, 200, b"in clear")

    def wrong(stream, head):
        with State.lock:
            State.untrusted_requests += 1
        answer(stream, 200, b"should not be reached")

    server("good", tls(work, "good"), serve_good)
    server("other-ca", tls(work, "other-ca"), wrong)
    server("other-name", tls(work, "other-name"), wrong)
    server("plain", None, count_plain)
    with open(os.path.join(work, "ports.tmp"), "w") as out:
        out.write(" ".join(str(State.ports[n]) for n in ("good", "other-ca", "other-name", "plain")) + "\n")
    os.replace(os.path.join(work, "ports.tmp"), os.path.join(work, "ports"))

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        while sys.stdin.read(1):
            pass
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
