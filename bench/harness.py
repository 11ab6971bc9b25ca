"""Shared pieces of the benchmarks: the benchmark build, a test PKI, a private X session with a
window manager and D-Bus, the local HTTPS servers, and process-tree measurements."""

import json
import os
import queue
import shutil
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tools"))
from desktop_kit import pki as kit_pki  # noqa: E402

PAGE_DIR = REPO / "bench" / "page"
# A port of its own, so a benchmark can run beside the desktop tests.
PORT = int(os.environ.get("ZELK_BENCH_PORT", "47643"))
APP_HOST = "127.0.0.1"
API_HOST = "127.0.0.2"
APP_URL = f"https://{APP_HOST}:{PORT}"
BUILD_DIR = Path(os.environ.get("ZELK_BENCH_BUILD_DIR", REPO / "build-bench")).resolve()
PKI_DIR = BUILD_DIR / "test-pki"


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


# ---- build and PKI -------------------------------------------------------------------------

def ensure_pki():
    """A CA and a server certificate for the loopback hosts, made once per build directory."""
    pki = kit_pki.ensure_pki(str(PKI_DIR), (APP_HOST, API_HOST))
    return pki.cert, pki.key


SYSTEM_BUNDLE = Path("/etc/ssl/certs/ca-certificates.crt")


def system_trust_prefix():
    """A command prefix that runs a program in a private mount namespace whose system CA bundle
    also holds the benchmark CA, so the page's certificate verifies as a real server's does for
    a user. Without it a test build meets a certificate error on its first load and loads the
    page a second time, which users never see. None when no such namespace can be made here."""
    ca = PKI_DIR / "ca.pem"
    if not SYSTEM_BUNDLE.is_file():
        return None
    bundle = PKI_DIR / "system-and-benchmark-ca.pem"
    bundle.write_bytes(SYSTEM_BUNDLE.read_bytes().rstrip(b"\n") + b"\n" + ca.read_bytes())
    # sh -c SCRIPT BUNDLE TARGET COMMAND...: $0 is the bundle, $1 the target.
    mount = 'mount --bind "$0" "$1" && shift && exec "$@"'
    # A mount namespace of its own needs root; the program keeps its own user and bus identity.
    prefix = ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c", mount,
              str(bundle), str(SYSTEM_BUNDLE)]
    probe = subprocess.run([*prefix, "cmp", "-s", str(bundle), str(SYSTEM_BUNDLE)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return prefix if probe.returncode == 0 else None


def ensure_binary():
    """Configures and builds the program with the benchmark's loopback settings."""
    binary = BUILD_DIR / "zelk-desktop"
    if os.environ.get("ZELK_BENCH_NO_BUILD") and binary.exists():
        return binary
    subprocess.run(["cmake", "-S", REPO, "-B", BUILD_DIR, "-DZELK_BUILD_TESTS=OFF",
                    "-DZELK_TEST_BUILD=ON", f"-DZELK_APP_URL={APP_URL}",
                    f"-DZELK_API_URL=https://{API_HOST}:{PORT}", "-DZELK_IDENTITY_HOSTS=127.0.0.3",
                    f"-DZELK_TEST_CA={PKI_DIR / 'ca.pem'}", f"-DZELK_TEST_PORT={PORT}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD_DIR, "-j", str(os.cpu_count() or 2),
                    "--target", "zelk-desktop"], check=True, stdout=subprocess.DEVNULL)
    return binary


# ---- the X session ---------------------------------------------------------------------------

class Session:
    """Xvfb with openbox and a private D-Bus session bus; everything it starts it ends."""

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="zelk-bench-"))
        self.processes = []
        self.env = {}

    def __enter__(self):
        runtime = self.dir / "runtime"
        runtime.mkdir(mode=0o700)
        (self.dir / "home").mkdir()
        keep = {k: v for k, v in os.environ.items()
                if k in ("PATH", "LANG", "LC_ALL", "TZ", "USER", "LOGNAME", "SHELL", "TERM")}
        # Everything the session starts, the bus's activated services included, lives in the
        # session's own folders, not the caller's.
        self.env = {**keep, "XDG_RUNTIME_DIR": str(runtime), "HOME": str(self.dir / "home")}
        self.env.setdefault("LANG", "C.UTF-8")

        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"], pass_fds=[write_fd], env=self.env,
                                start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_fd)
        display = _read_line(read_fd, 20)
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.env.update({"DISPLAY": f":{display}", "GDK_BACKEND": "x11"})

        read_fd, write_fd = os.pipe()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--print-address={write_fd}"],
                               pass_fds=[write_fd], env=self.env, start_new_session=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(bus)
        os.close(write_fd)
        address = _read_line(read_fd, 20)
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, start_new_session=True,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(wm)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if subprocess.run(["wmctrl", "-m"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.05)
        return self

    def profile_env(self, name):
        """Environment with a fresh home, config, cache, data and runtime folder."""
        root = Path(tempfile.mkdtemp(prefix=f"{name}-", dir=self.dir))
        env = dict(self.env)
        for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "home/.config"),
                         ("XDG_CACHE_HOME", "home/.cache"), ("XDG_DATA_HOME", "home/.local/share"),
                         ("XDG_RUNTIME_DIR", "runtime")):
            path = root / sub
            path.mkdir(parents=True, exist_ok=True, mode=0o700)
            env[var] = str(path)
        return env, root

    def __exit__(self, *exc):
        # Each was started in a session of its own, so this also ends what the bus activated.
        for process in reversed(self.processes):
            end_tree(process)
        shutil.rmtree(self.dir, ignore_errors=True)


def _read_line(fd, timeout):
    deadline = time.monotonic() + timeout
    data = b""
    os.set_blocking(fd, False)
    try:
        while b"\n" not in data and time.monotonic() < deadline:
            try:
                chunk = os.read(fd, 256)
                if not chunk:
                    break
                data += chunk
            except BlockingIOError:
                time.sleep(0.01)
    finally:
        os.close(fd)
    return data.decode().strip()


# ---- servers ---------------------------------------------------------------------------------

class Servers:
    """The page at the app origin (the files of `page_dir`) and an update server at the API
    origin that has no update."""

    def __init__(self, cert, key, page_dir=PAGE_DIR):
        self.page_dir = Path(page_dir)
        self.beacons = queue.Queue()
        self.requests = queue.Queue()
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.servers = []

    def __enter__(self):
        for host, handler in ((APP_HOST, self._page_handler()), (API_HOST, _ApiHandler)):
            server = ThreadingHTTPServer((host, PORT), handler)
            server.daemon_threads = True
            server.socket = self.context.wrap_socket(server.socket, server_side=True)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)
        return self

    def __exit__(self, *exc):
        for server in self.servers:
            server.shutdown()
            server.server_close()

    def clear(self):
        for q in (self.beacons, self.requests):
            while not q.empty():
                q.get_nowait()

    def _page_handler(self):
        outer = self
        files = {f"/{p.name}": p for p in self.page_dir.iterdir()}
        types = {".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8",
                 ".js": "text/javascript; charset=utf-8"}

        class PageHandler(_QuietHandler):
            def do_GET(self):
                path = self.path.split("?")[0]
                if path == "/":
                    outer.requests.put(time.monotonic())
                    path = "/index.html"
                source = files.get(path)
                if source is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                body = source.read_bytes()
                self.send_response(200)
                self.send_header("Content-Type", types.get(source.suffix, "application/octet-stream"))
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                arrived = time.monotonic()
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()
                if self.path == "/beacon":
                    try:
                        report = json.loads(body or b"{}")
                    except ValueError:
                        report = {}
                    outer.beacons.put((arrived, report))

        return PageHandler


class _QuietHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass


class _ApiHandler(_QuietHandler):
    def do_GET(self):
        self.send_response(204)
        self.send_header("Content-Length", "0")
        self.end_headers()


def port_free():
    for host in (APP_HOST, API_HOST):
        with socket.socket() as s:
            # As the servers bind: connections of an earlier benchmark waiting out TIME_WAIT
            # do not keep the port.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind((host, PORT))
            except OSError:
                return False
    return True


# ---- processes -------------------------------------------------------------------------------

def _proc_table():
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry)] = (int(fields[1]), int(fields[3]))  # parent, session
    return table


def process_tree(root):
    """The launched process, its descendants, and anything left in its session (it was started
    as a session leader, so helpers that detach from their parent are counted too)."""
    table = _proc_table()
    tree = {root} if root in table else set()
    grew = True
    while grew:
        grew = False
        for pid, (parent, session) in table.items():
            if pid not in tree and (parent in tree or session == root):
                tree.add(pid)
                grew = True
    return tree


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
                    break
        except (OSError, ValueError):
            pass
    return total


# The kinds of process a browser engine runs, by what each process was started as: the program
# or browser itself (UI), the page's renderer (web), the network process, and the rest (a GPU
# process, zygotes, other helpers, the launcher of a mount namespace).
PROCESS_KINDS = ("ui", "web", "network", "other")


def process_kind(pid, root_command):
    """The kind of one process of a launched tree (see PROCESS_KINDS)."""
    try:
        argv = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
        name = Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "other"
    args = [a.decode("utf-8", "replace") for a in argv if a]
    if len(args) == 1 and " " in args[0]:  # a helper that rewrote its title into one string
        args = args[0].split(" ")
    program = os.path.basename(args[0]) if args else name
    if program.startswith("WebKitWebProcess") or name.startswith("WebKitWebProces"):
        return "web"
    if program.startswith("WebKitNetworkProcess") or name.startswith("WebKitNetworkPr"):
        return "network"
    kind = next((a.split("=", 1)[1] for a in args if a.startswith("--type=")), None)
    if kind is None:
        return "ui" if program == root_command else "other"
    if kind == "renderer":
        return "web"
    if kind == "utility" and any("network.mojom.NetworkService" in a for a in args):
        return "network"
    return "other"


def pss_kib_by_kind(pids, root_command):
    """PSS in KiB per process kind, and the number of processes of each."""
    memory = {kind: 0 for kind in PROCESS_KINDS}
    count = {kind: 0 for kind in PROCESS_KINDS}
    for pid in pids:
        kind = process_kind(pid, root_command)
        memory[kind] += pss_kib([pid])
        count[kind] += 1
    return memory, count


def launch(command, env, cwd):
    return subprocess.Popen(command, env=env, cwd=cwd, start_new_session=True,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def end_tree(process, grace=5.0):
    """SIGTERM to the launched process, then SIGKILL to whatever of its tree is left. The root
    is reaped last: until then its pid, which is also its session id, cannot be reused, so every
    pid signalled here is one of the tree's."""
    if process.returncode is None and not _is_zombie(process.pid):
        process.terminate()
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline and not _is_zombie(process.pid):
        time.sleep(0.02)
    for attempt in range(2):
        rest = {pid for pid in process_tree(process.pid) if pid != process.pid and not _is_zombie(pid)}
        if not rest:
            break
        for pid in rest:
            try:
                os.kill(pid, signal.SIGTERM if attempt == 0 else signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        deadline = time.monotonic() + grace
        while time.monotonic() < deadline and any(not _is_zombie(pid) for pid in rest):
            time.sleep(0.02)
    if not _is_zombie(process.pid):
        process.kill()
    process.wait()


def exited(process):
    """True once the launched process has ended; unlike poll() it does not reap it."""
    return process.returncode is not None or _is_zombie(process.pid)


def _is_zombie(pid):
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
        return stat[stat.rindex(")") + 2] == "Z"
    except OSError:
        return True


def median(values):
    return statistics.median(values) if values else float("nan")
