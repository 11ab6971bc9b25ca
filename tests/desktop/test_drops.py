"""Files dropped on the page from another program, with a real GTK drag source driven by the
pointer: every drop arrives with its own files, and what is not a regular file of a bounded
size (a huge sparse file, a FIFO, a device, a link to one, a directory, a socket) is left out
without holding up the rest of the drop or a later one."""

import os
import select
import socket
import subprocess
import time

import pytest

from harness.drive import drag_onto_page, settle, start_and_load
from harness.procs import wait_for
from harness.session import Session

HERE = os.path.dirname(os.path.abspath(__file__))


@pytest.fixture(scope="module")
def running(config, servers):
    session = Session("drops", config.artifacts)
    session.start()
    try:
        program, page = start_and_load(session, config.binary, servers.hub, config.app_url)
        yield {"session": session, "program": program, "page": page}
    finally:
        session.close()


# Every drop the page hears of, in order, with each file's name, size and a checksum of its
# bytes as the page reads them.
LISTEN = """
window.__drops = [];
if (!window.__listening) {
window.__listening = true;
document.addEventListener('dragover', function (e) { e.preventDefault(); });
document.addEventListener('drop', function (e) {
  e.preventDefault();
  var dt = e.dataTransfer, at = window.__drops.length, files = [];
  window.__drops.push(null);
  Promise.all(Array.from(dt.files).map(async function (f) {
    var bytes = new Uint8Array(await f.arrayBuffer()), sum = 0;
    for (var j = 0; j < bytes.length; j++) sum = (sum * 31 + bytes[j]) >>> 0;
    return {name: f.name, size: f.size, sum: sum};
  })).then(function (files) { window.__drops[at] = files; });
});
}
return true;
"""


def _sum(data):
    total = 0
    for b in data:
        total = (total * 31 + b) & 0xFFFFFFFF
    return total


def _expected(path, data, name=None):
    return {"name": name or os.path.basename(path), "size": len(data), "sum": _sum(data)}


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def start_source(session, title, paths):
    """A GTK window offering `paths` as a drag (text/uri-list, as file managers do)."""
    proc = session.spawn("source-" + title, ["/usr/bin/python3", os.path.join(HERE, "harness", "peer.py"), title,
                                            *paths], stdout=subprocess.PIPE)
    ready, _, _ = select.select([proc.popen.stdout], [], [], 20)
    if not ready or proc.popen.stdout.readline().strip() != b"ready":
        raise RuntimeError("the drag source did not start: " + proc.stderr_text()[-800:])
    wid = wait_for(lambda: (session.x.search("--name", "^%s$" % title) or [None])[0], 10, "its window")
    return proc, wid




def wait_drops(page, count, timeout=20):
    """The page's first `count` drops, once each has its files read."""
    return wait_for(lambda: (lambda d: d if len(d) >= count and None not in d[:count] else None)(
        page.eval("window.__drops")), timeout, "%d drops on the page" % count)


def by_name(files):
    return sorted(files, key=lambda f: f["name"])


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def test_every_drop_arrives_with_its_own_files(page, program, session):
    folder = session.path("drops-in-a-row")
    os.makedirs(folder)
    batches = [
        {"첫째.txt": b"first drop\n", "a.bin": bytes(range(256)) * 3},
        {"둘째.txt": "두 번째\n".encode()},
        {"셋째.txt": b"third\n", "c.txt": b"c" * 5000, "d.txt": b""},
    ]
    paths = []
    for n, batch in enumerate(batches):
        os.makedirs(os.path.join(folder, str(n)))
        paths.append([_write(os.path.join(folder, str(n), name), data) for name, data in batch.items()])
    page.run(LISTEN)
    # Twice from one source window, then once each from two new ones.
    expected = []
    for n, times in ((0, 2), (1, 1), (2, 1)):
        source, source_window = start_source(session, "source-%d" % n, paths[n])
        try:
            for _ in range(times):
                drag_onto_page(program, source_window)
                expected.append(by_name([_expected(p, batches[n][os.path.basename(p)]) for p in paths[n]]))
            wait_drops(page, len(expected))
        finally:
            source.stop()
    settle(1)
    drops = page.eval("window.__drops")
    assert [by_name(d) for d in drops] == expected


def test_a_huge_file_is_left_out_without_being_read(page, program, session):
    folder = session.path("huge")
    os.makedirs(folder)
    huge = os.path.join(folder, "huge.iso")
    subprocess.run(["truncate", "-s", "2G", huge], check=True)
    # Past the limit by one byte, with the other files of the drop well within it.
    over = os.path.join(folder, "over.bin")
    subprocess.run(["truncate", "-s", str(64 * 1024 * 1024 + 1), over], check=True)
    small = _write(os.path.join(folder, "small.txt"), "작은 파일\n".encode())
    page.run(LISTEN)
    before = rss_kib(program.pid)
    source, source_window = start_source(session, "source-huge", [huge, over, small])
    try:
        peak = before
        drag_onto_page(program, source_window)
        deadline = time.monotonic() + 20
        drops = None
        while time.monotonic() < deadline:
            peak = max(peak, rss_kib(program.pid))
            drops = page.eval("window.__drops")
            if drops and None not in drops:
                break
            time.sleep(0.05)
    finally:
        source.stop()
    print("program RSS during a 2 GiB drop: %d KiB before, %d KiB at most (load %s)"
          % (before, peak, open("/proc/loadavg").read().split()[0]))
    assert drops == [[_expected(small, "작은 파일\n".encode())]], drops
    # Reading the big file whole took the program to over 2 GiB: a bound far from both.
    assert peak - before < 512 * 1024, (before, peak)


def test_fifos_devices_and_links_to_them_are_left_out(page, program, session):
    folder = session.path("special")
    os.makedirs(folder)
    fifo = os.path.join(folder, "pipe")
    os.mkfifo(fifo)
    zero_link = os.path.join(folder, "zero-link")
    os.symlink("/dev/zero", zero_link)
    tty_link = os.path.join(folder, "tty-link")
    os.symlink("/dev/tty", tty_link)
    directory = os.path.join(folder, "a-folder")
    os.makedirs(directory)
    _write(os.path.join(directory, "inside.txt"), b"inside\n")
    sock_path = os.path.join(folder, "sock")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(sock_path)
    sock.listen(1)
    small_data = b"small and regular\n"
    small = _write(os.path.join(folder, "small.txt"), small_data)
    # A link to a regular file is that file, under the link's name.
    link = os.path.join(folder, "link.txt")
    os.symlink(small, link)
    page.run(LISTEN)
    try:
        source, source_window = start_source(session, "source-special",
                                             [fifo, "/dev/zero", zero_link, tty_link, directory, sock_path, small,
                                              link])
        try:
            drag_onto_page(program, source_window)
            drops = wait_drops(page, 1)
        finally:
            source.stop()
    finally:
        sock.close()
    assert by_name(drops[0]) == by_name([_expected(small, small_data), _expected(link, small_data)]), drops

    # The refused ones held nothing up: a later drop arrives as well.
    later_data = b"later\n"
    later = _write(os.path.join(folder, "later.txt"), later_data)
    source, source_window = start_source(session, "source-later", [later])
    try:
        drag_onto_page(program, source_window)
        drops = wait_drops(page, 2)
    finally:
        source.stop()
    assert drops[1] == [_expected(later, later_data)], drops
    assert program.running()
