"""Updates with the real program against a loopback HTTPS update server (the test CA) that
records every request: the scheduled check shortly after start, a manual check from the page
with the up-to-date notice and the busy answer while it is open, an optional update accepted
and a required one installed after its notice (under the umasks 002 and 000), both into a
program folder installed into a temporary prefix and replaced by a newer program that then
runs, and what must change nothing or be put right: a bad signature, releases that are broken
(no UI module, a corrupt one, a program that ends at once after its check), a check mode that
hangs with a child, release notes of 1 MiB, endless and trickling downloads, a redirect to
plain http, a program folder that belongs to another user, and kills during the extraction and
right after the swap. Packages are ZIPs of the program folder signed with minisign and the test
key the program was built to trust."""

import base64
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import zipfile

import pytest

from harness.app import Program
from harness.bus import BusClient
from harness.drive import settle, start_and_load
from harness.procs import wait_for

CURRENT, NEXT = "0.2.3", "0.2.4"
CHECK_PATH = f"/v1/desktop/update/linux/x86_64/{CURRENT}"
PACKAGE_PATH = f"/dl/zelk-desktop-{NEXT}-linux-x86_64.zip"
TITLE = "ZELK 업데이트"
UP_TO_DATE = f"지금 최신 버전이에요 (버전 {CURRENT})."
FAILURE = "업데이트를 확인하지 못했어요. 인터넷 연결을 확인하고 잠시 뒤 다시 해 주세요."
RESTART = f"새 버전 {NEXT}을 받아 두었어요. 지금 다시 시작해서 바꿀까요?\n\n더 가벼워졌어요"
REQUIRED = f"꼭 필요한 업데이트(버전 {NEXT})가 있어요. 설치하고 다시 시작할게요.\n\n더 가벼워졌어요"


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=kw.pop("timeout", 120),
                          stdin=subprocess.DEVNULL, **kw)


# --- the update server's side -----------------------------------------------------------------

@pytest.fixture(scope="module")
def signing_key(config):
    key = os.path.join(config.build_dir, "test-update-key", "minisign.key")
    if not os.path.isfile(key):
        pytest.fail(f"no test signing key at {key}: build with scripts/test")
    return key


PROGRAM_FILES = (("zelk-desktop", "zelk-desktop-next", 0o755),
                 ("zelk-desktop-ui.so", "zelk-desktop-ui.so", 0o644),
                 ("web-extension/zelk-desktop-web.so", "web-extension/zelk-desktop-web.so", 0o644))


def make_package(build_dir, folder, entries=PROGRAM_FILES, extra=()):
    """A ZIP of the program folder with the newer program as its executable. `entries` are
    (name, file in the build folder, mode); `extra` (name, bytes or a number of zero bytes,
    mode) are added as given. Folders are only implied by the names, as a plain `zip` of files
    makes them."""
    path = os.path.join(folder, "package.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        def add(name, data, mode):
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            if isinstance(data, int):
                with z.open(info, "w", force_zip64=True) as out:
                    zeros = bytes(1 << 20)
                    for _ in range(data >> 20):
                        out.write(zeros)
            else:
                z.writestr(info, data)
        for name, source, mode in entries:
            with open(os.path.join(build_dir, source), "rb") as f:
                add(name, f.read(), mode)
        for name, data, mode in extra:
            add(name, data, mode)
    with open(path, "rb") as f:
        return f.read()


def sign(key, data, folder, trusted):
    path = os.path.join(folder, "signed.bin")
    with open(path, "wb") as f:
        f.write(data)
    done = run(["minisign", "-S", "-s", key, "-m", path, "-t", trusted])
    assert done.returncode == 0, done.stderr
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def serve_release(hub, config, package, signature, mandatory=False, notes="더 가벼워졌어요", package_url=None):
    manifest = {"version": NEXT, "notes": notes, "pub_date": "2026-12-30T09:00:00+09:00",
                "mandatory": mandatory,
                "platforms": {"linux-x86_64-zip": {"url": package_url or config.api_url + PACKAGE_PATH,
                                                   "signature": signature},
                              "windows-x86_64-nsis": {"url": config.api_url + "/dl/setup.exe", "signature": "x"}}}
    hub.routes[CHECK_PATH] = (200, "application/json", json.dumps(manifest, ensure_ascii=False))
    hub.routes[PACKAGE_PATH] = (200, "application/octet-stream", package)


def check_requests(hub, config, mark=None):
    return [r for r in hub.requests_since(mark) if r.server == config.api_url and r.path == CHECK_PATH]


def wait_check(hub, config, mark=None, timeout=30):
    return hub.wait_request(lambda r: r.server == config.api_url and r.path == CHECK_PATH, after=mark,
                            timeout=timeout, what="an update check")


def wait_download(hub, config, mark=None, timeout=30):
    return hub.wait_request(lambda r: r.server == config.api_url and r.path == PACKAGE_PATH, after=mark,
                            timeout=timeout, what="the package download")


# --- the program's side -----------------------------------------------------------------------

def dialogs_of(x, pid):
    """The message dialogs of process `pid` on screen: [(window, title, message, buttons)]."""
    found = []
    for wid in x.search("--all", "--onlyvisible", "--pid", str(pid)):
        out = x._run("xprop", "-id", str(wid), "_ZELK_TEST_DIALOG").stdout
        if "=" not in out or '"' not in out:
            continue
        parts = [base64.b64decode(p).decode() for p in out.split('"')[1].split()]
        title = x._run("xdotool", "getwindowname", str(wid)).stdout.rstrip("\n")
        found.append((wid, title, parts[0], parts[1:]))
    return found


def dialogs(program):
    return dialogs_of(program.x, program.pid)


def wait_dialog(program, timeout=30):
    return wait_for(lambda: dialogs(program), timeout, "an update dialog")[0]


def close_dialog(program, wid):
    program.x.close(wid)
    wait_for(lambda: not [d for d in dialogs(program) if d[0] == wid], 10, "the dialog to close")


def press_enter(program, wid):
    program.x.activate(wid)
    program.x.key("Return")


def install_prefix(config, prefix):
    done = run(["cmake", "--install", config.build_dir, "--prefix", prefix])
    assert done.returncode == 0, done.stdout + done.stderr
    return os.path.join(prefix, "lib", "zelk-desktop"), os.path.join(prefix, "bin", "zelk-desktop")


def folder_state(folder):
    """What is in and beside the program folder, with each file's first bytes' hash."""
    import hashlib
    files = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return sorted(os.listdir(os.path.dirname(folder))), files


def processes_running(executable):
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == executable:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def cmdline(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [a.decode() for a in f.read().split(b"\0")[:-1]]


def test_manual_check_up_to_date_and_busy(config, desktop, hub):
    hub.routes[CHECK_PATH] = (204, "text/plain", "")
    mark = hub.mark()
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)

    # The scheduled check comes by itself shortly after the start, and says nothing.
    scheduled = wait_check(hub, config, mark)
    device_file = os.path.join(desktop.config_home, "com.pomet.desktop", "device-id")
    with open(device_file, encoding="utf-8") as f:
        device = f.read()
    assert len(device) == 36 and device[14] == "4"
    assert scheduled.headers.get("x-zelk-device") == device
    assert scheduled.headers.get("accept") == "application/json"
    assert scheduled.headers.get("user-agent") == f"zelk-desktop-updater/{CURRENT}"
    assert dialogs(program) == []

    assert page.invoke("check_update", {}) == ("ok", "started")
    wid, title, message, buttons = wait_dialog(program)
    assert (title, message, buttons) == (TITLE, UP_TO_DATE, ["OK"])
    # One check at a time: busy while the notice is open, and no second dialog.
    assert page.invoke("check_update", {}) == ("ok", "busy")
    assert page.invoke("check_update", {}) == ("ok", "busy")
    assert len(dialogs(program)) == 1
    # The main loop is not held up by the open dialog: the page keeps answering.
    assert page.eval("1 + 1") == 2
    close_dialog(program, wid)
    wait_for(lambda: page.invoke("check_update", {}) == ("ok", "started"), 10, "the check to be free again")
    wid, _, message, _ = wait_dialog(program)
    assert message == UP_TO_DATE
    requests = check_requests(hub, config, mark)
    assert len(requests) == 3 and {r.headers.get("x-zelk-device") for r in requests} == {device}
    close_dialog(program, wid)
    assert program.terminate() == 0


def modes(folder):
    """{relative path: mode} of everything in `folder`, the folder itself as "."."""
    found = {".": os.lstat(folder).st_mode & 0o7777}
    for parent, dirs, names in os.walk(folder):
        for name in dirs + names:
            path = os.path.join(parent, name)
            found[os.path.relpath(path, folder)] = os.lstat(path).st_mode & 0o7777
    return found


@pytest.mark.parametrize("mandatory,umask", [(False, 0o002), (True, 0o000)], ids=["optional-umask-002",
                                                                                  "required-umask-000"])
def test_update_replaces_the_program_folder(config, desktop, hub, signing_key, mandatory, umask):
    with tempfile.TemporaryDirectory(prefix="zelk-update-") as root:
        folder, command = install_prefix(config, os.path.join(root, "prefix"))
        executable = os.path.join(folder, "zelk-desktop")
        package = make_package(config.build_dir, root)
        serve_release(hub, config, package, sign(signing_key, package, root, f"version:{NEXT}"), mandatory)

        mark = hub.mark()
        previous = os.umask(umask)  # the program's, from its start
        try:
            program, page = start_and_load(desktop, command, hub, config.app_url, args=("--minimized",))
        finally:
            os.umask(previous)
        assert page.eval("navigator.userAgent").endswith(f" ZELKDesktop/{CURRENT} (linux)")

        # The scheduled check finds the release and downloads it before it says anything.
        wait_check(hub, config, mark)
        download = wait_download(hub, config, mark)
        assert download.headers.get("accept") == "application/octet-stream"
        wid, title, message, buttons = wait_dialog(program)
        assert title == TITLE
        answered = hub.mark()
        if mandatory:
            assert (message, buttons) == (REQUIRED, ["설치하기"])
            # Closed with the close box: installed all the same.
            program.x.close(wid)
        else:
            assert (message, buttons) == (RESTART, ["나중에", "지금 다시 시작"])
            press_enter(program, wid)

        # The program ends through its normal exit (window state written) and the new program
        # starts in its place with the same arguments, as the first copy.
        assert program.wait_exit(60) == 0
        assert os.path.isfile(desktop.state_file)
        done = run([executable, "--version"], timeout=10)
        assert done.stdout == f"zelk-desktop {NEXT}\n"
        assert sorted(os.listdir(os.path.dirname(folder))) == ["zelk-desktop"]  # nothing left beside it
        # Every folder 0755 (web-extension/, which the archive only implies, too), the programs
        # 0755, every other file 0644, whatever the umask.
        assert modes(folder) == {".": 0o755, "zelk-desktop": 0o755, "zelk-desktop-ui.so": 0o644,
                                 "web-extension": 0o755, "web-extension/zelk-desktop-web.so": 0o644}
        restarted = hub.wait_client(prefix=config.app_url + "/", after=answered, timeout=60)
        assert restarted.eval("navigator.userAgent").endswith(f" ZELKDesktop/{NEXT} (linux)")
        pids = processes_running(executable)
        assert len(pids) == 1
        assert cmdline(pids[0]) == [command, "--minimized"]
        os.kill(pids[0], signal.SIGTERM)
        wait_for(lambda: not processes_running(executable), 20, "the new program to end")


def test_a_bad_signature_changes_nothing(config, desktop, hub, signing_key):
    with tempfile.TemporaryDirectory(prefix="zelk-badsig-") as root:
        folder, command = install_prefix(config, os.path.join(root, "prefix"))
        before = folder_state(folder)
        package = make_package(config.build_dir, root)
        # Signed by the right key, but over other bytes than those served.
        serve_release(hub, config, package, sign(signing_key, package + b"x", root, f"version:{NEXT}"),
                      mandatory=True)

        mark = hub.mark()
        program, page = start_and_load(desktop, command, hub, config.app_url)
        # The scheduled check downloads, fails the signature and says nothing.
        wait_download(hub, config, mark)
        after_scheduled = hub.mark()
        assert dialogs(program) == []

        # A manual check (once the scheduled one is over) shows the one failure notice.
        wait_for(lambda: page.invoke("check_update", {}) == ("ok", "started"), 30, "the scheduled check to end")
        wid, title, message, buttons = wait_dialog(program)
        assert (title, message, buttons) == (TITLE, FAILURE, ["OK"])
        assert check_requests(hub, config, after_scheduled)
        assert page.invoke("check_update", {}) == ("ok", "busy")
        close_dialog(program, wid)
        assert program.running()
        assert folder_state(folder) == before
        assert program.terminate() == 0
        assert folder_state(folder) == before
        assert beside(folder) == ["zelk-desktop"]


# --- the Debian package -----------------------------------------------------------------------

MANAGED = (f"새 버전 {NEXT}이 나왔어요. 이 ZELK는 패키지 관리자로 설치되어 있어서 스스로 업데이트하지 "
           "않아요. 패키지 관리자로 업데이트해 주세요.")
NOBODY = 65534


def dpkg_root(root, package):
    """`package` installed by dpkg into an empty system under `root`; the dpkg command for it."""
    for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
        os.makedirs(os.path.join(root, d))
    for f in ("status", "available"):
        open(os.path.join(root, "var/lib/dpkg", f), "w").close()
    dpkg = ["dpkg", f"--root={root}"]
    # Its libraries are the running system's; this database does not know them.
    done = run([*dpkg, "--force-depends", "-i", package], timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    return dpkg


def user_env(desktop, folder, uid):
    """The desktop's environment for a program running as `uid`, with a home of its own."""
    env = dict(desktop.env)
    for name, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "home/.config"), ("XDG_CACHE_HOME", "home/.cache"),
                      ("XDG_DATA_HOME", "home/.local/share"), ("XDG_STATE_HOME", "home/.local/state"),
                      ("XDG_RUNTIME_DIR", "runtime")):
        path = os.path.join(folder, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    for parent, dirs, _ in os.walk(folder):
        for d in dirs:
            os.chown(os.path.join(parent, d), uid, uid)
    os.chown(folder, uid, uid)
    env["USER"] = "nobody"
    # The session's own data and configuration folders are its user's.
    env["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share"
    env["XDG_CONFIG_DIRS"] = "/etc/xdg"
    # The session's bus takes its own user only: this program runs without one.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(folder, "no-bus")
    return env


@pytest.mark.skipif(os.geteuid() != 0, reason="installing with dpkg and running as another user need root")
def test_the_debian_package_never_updates_itself(config, desktop, hub, signing_key):
    """The package of this build, installed by dpkg: run as root (who could write its folder) and
    as a user, with a newer required release on offer, the program downloads nothing, a scheduled
    check says nothing, a manual one tells to update with the package manager, and dpkg finds
    its files as it installed them, and removes them all."""
    with tempfile.TemporaryDirectory(prefix="zelk-dpkg-") as root:
        os.chmod(root, 0o755)
        out = os.path.join(root, "out")
        done = run([os.path.join(config.source_dir, "scripts", "package")], timeout=600,
                   env={**os.environ, "ZELK_PACKAGE_BUILD": os.path.abspath(config.build_dir), "ZELK_PACKAGE_OUT": out})
        assert done.returncode == 0, (done.stdout + done.stderr)[-3000:]
        package = os.path.join(out, f"zelk-desktop_{CURRENT}_amd64.deb")
        system = os.path.join(root, "system")
        dpkg = dpkg_root(system, package)
        folder = os.path.join(system, "usr", "lib", "zelk-desktop")
        command = os.path.join(system, "usr", "bin", "zelk-desktop")
        with open(os.path.join(folder, "managed-by"), encoding="utf-8") as f:
            assert f.read() == "dpkg\n"
        before = folder_state(folder)

        package_zip = make_package(config.build_dir, root)
        serve_release(hub, config, package_zip, sign(signing_key, package_zip, root, f"version:{NEXT}"),
                      mandatory=True)
        users = {"root": ({}, None)}
        users["nobody"] = ({"user": NOBODY, "group": NOBODY, "extra_groups": []},
                           user_env(desktop, os.path.join(root, "nobody"), NOBODY))
        for who, (popen, env) in users.items():
            mark = hub.mark()
            program = Program(desktop, command, env=env, **popen)
            try:
                page = hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=60)
                wait_check(hub, config, mark)
                wait_for(lambda: page.invoke("check_update", {}) == ("ok", "started"), 10,
                         "the scheduled check to end")
                wid, title, message, buttons = wait_dialog(program)
                assert (who, title, message, buttons) == (who, TITLE, MANAGED, ["OK"])
                # The scheduled check, done long before, said nothing: this is the only dialog.
                assert len(dialogs(program)) == 1
                close_dialog(program, wid)
                assert len(check_requests(hub, config, mark)) == 2
                assert not [r for r in hub.requests_since(mark) if r.path == PACKAGE_PATH], who
                assert program.running()
            finally:
                program.terminate()
            assert folder_state(folder) == before, who
            verify = run([*dpkg, "-V", "zelk-desktop"])
            assert (verify.returncode, verify.stdout, verify.stderr) == (0, "", ""), who

        done = run([*dpkg, "--purge", "zelk-desktop"])
        assert done.returncode == 0, done.stdout + done.stderr
        assert not os.path.exists(os.path.join(system, "usr")) or not [
            os.path.join(p, n) for p, _, names in os.walk(os.path.join(system, "usr")) for n in names]


# --- scripts/release --------------------------------------------------------------------------

def release(config, tree, key, out, *extra):
    return run([os.path.join(config.source_dir, "scripts", "release"), "--build", os.path.abspath(config.build_dir),
                "--tree", tree, "--key", key, "--url", config.api_url + "/dl/", "--notes", "더 가벼워졌어요",
                "--out", out, *extra], timeout=600)


def test_a_release_made_by_the_release_script_is_installed(config, desktop, hub, signing_key):
    """scripts/release makes the package, signature and manifest from an install tree of the
    newer program; served as they are, the installed program takes the update and the newer
    program runs. A key the build does not trust fails the release."""
    with tempfile.TemporaryDirectory(prefix="zelk-release-") as root:
        tree = os.path.join(root, "tree")
        install_prefix(config, tree)
        shutil.copy2(os.path.join(config.build_dir, "zelk-desktop-next"),
                     os.path.join(tree, "lib", "zelk-desktop", "zelk-desktop"))
        # Another key: the script's own check refuses what the program would refuse.
        other = os.path.join(root, "other")
        os.makedirs(other)
        done = run(["minisign", "-G", "-W", "-p", os.path.join(other, "k.pub"), "-s", os.path.join(other, "k.key")])
        assert done.returncode == 0, done.stderr
        done = release(config, tree, os.path.join(other, "k.key"), os.path.join(root, "refused"))
        assert done.returncode != 0 and "zelk-release-check: the signature" in done.stderr, done.stderr
        assert os.listdir(os.path.join(root, "refused")) == [], "nothing that looks like a release is left"

        out = os.path.join(root, "out")
        done = release(config, tree, signing_key, out)
        assert done.returncode == 0, done.stdout + done.stderr
        name = f"zelk-desktop-{NEXT}-linux-x86_64"
        with open(os.path.join(out, name + ".json"), encoding="utf-8") as f:
            manifest_text = f.read()
        manifest = json.loads(manifest_text)
        assert manifest["version"] == NEXT and manifest["mandatory"] is False
        url = config.api_url + f"/dl/{name}.zip"
        assert {k: v["url"] for k, v in manifest["platforms"].items()} == {"linux-x86_64-zip": url, "linux-x86_64": url}
        with zipfile.ZipFile(os.path.join(out, name + ".zip")) as z:
            modes = {i.filename: oct(i.external_attr >> 16) for i in z.infolist()}
        assert modes == {"web-extension/": "0o40755", "web-extension/zelk-desktop-web.so": "0o100644",
                         "zelk-desktop": "0o100755", "zelk-desktop-ui.so": "0o100644"}
        with open(os.path.join(out, name + ".zip"), "rb") as f:
            package = f.read()
        hub.routes[CHECK_PATH] = (200, "application/json", manifest_text)
        hub.routes[f"/dl/{name}.zip"] = (200, "application/octet-stream", package)

        folder, command = install_prefix(config, os.path.join(root, "prefix"))
        executable = os.path.join(folder, "zelk-desktop")
        program, page = start_and_load(desktop, command, hub, config.app_url)
        wid, title, message, buttons = wait_dialog(program)
        assert (title, message) == (TITLE, RESTART)
        answered = hub.mark()
        press_enter(program, wid)
        assert program.wait_exit(60) == 0
        assert run([executable, "--version"], timeout=10).stdout == f"zelk-desktop {NEXT}\n"
        restarted = hub.wait_client(prefix=config.app_url + "/", after=answered, timeout=60)
        assert restarted.eval("navigator.userAgent").endswith(f" ZELKDesktop/{NEXT} (linux)")
        pids = processes_running(executable)
        assert len(pids) == 1
        os.kill(pids[0], signal.SIGTERM)
        wait_for(lambda: not processes_running(executable), 20, "the new program to end")


def test_a_release_with_the_windows_setup_program(config, signing_key):
    """With --windows-setup the setup program of the same version is signed alike and named in
    the one manifest under windows-x86_64-nsis, beside the Linux package; a setup program of
    another version, or a file that is no Windows program, fails the release."""
    with tempfile.TemporaryDirectory(prefix="zelk-release-") as root:
        tree = os.path.join(root, "tree")
        install_prefix(config, tree)
        version = run([os.path.join(tree, "lib", "zelk-desktop", "zelk-desktop"), "--version"],
                      timeout=10).stdout.split()[1]
        # A stand-in of the setup program (the real one is made by the Windows build).
        setup_bytes = b"MZ" + bytes(range(256)) * 64

        def setup_named(name, content=setup_bytes):
            path = os.path.join(root, name)
            with open(path, "wb") as f:
                f.write(content)
            return path

        for name, content, why in (("zelk-desktop-0.0.1-setup.exe", setup_bytes, "not the setup program of version"),
                                   (f"zelk-desktop-{version}-setup.exe", b"#!/bin/sh\n", "is not a Windows program")):
            done = release(config, tree, signing_key, os.path.join(root, "refused"),
                           "--windows-setup", setup_named(name, content))
            assert done.returncode != 0 and why in done.stderr, done.stderr

        out = os.path.join(root, "out")
        done = release(config, tree, signing_key, out, "--windows-setup", setup_named(f"zelk-desktop-{version}-setup.exe"))
        assert done.returncode == 0, done.stdout + done.stderr
        assert "the Windows program takes it" in done.stdout
        with open(os.path.join(out, f"zelk-desktop-{version}.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        setup_name = f"zelk-desktop-{version}-windows-x86_64-setup.exe"
        linux_url = config.api_url + f"/dl/zelk-desktop-{version}-linux-x86_64.zip"
        assert {k: v["url"] for k, v in manifest["platforms"].items()} == {
            "linux-x86_64-zip": linux_url, "linux-x86_64": linux_url,
            "windows-x86_64-nsis": config.api_url + f"/dl/{setup_name}"}
        with open(os.path.join(out, setup_name), "rb") as f:
            assert f.read() == setup_bytes
        signature = base64.b64decode(manifest["platforms"]["windows-x86_64-nsis"]["signature"])
        assert f"trusted comment: version:{version}".encode() in signature
        # minisign itself takes it with the public half of the key.
        verify = run(["minisign", "-V", "-q", "-p", os.path.join(os.path.dirname(signing_key), "minisign.pub"),
                      "-m", os.path.join(out, setup_name)])
        assert verify.returncode == 0, verify.stderr


# --- what must change nothing, or be put right ------------------------------------------------

UNDONE = f"새 버전 {NEXT}이 시작되지 않아서 이전 버전으로 되돌렸어요. 지금 버전을 그대로 쓰시면 돼요."


def beside(folder):
    return sorted(os.listdir(os.path.dirname(folder)))


def end_programs_under(root):
    """Ends every process running an executable under `root` (programs the updater started in
    process groups of their own)."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe").startswith(root + os.sep):
                    os.kill(int(entry), signal.SIGKILL)
            except OSError:
                pass


def processes_with_args(argv):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if cmdline(int(entry)) == argv:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def script_program(body):
    """A zelk-desktop that is a shell script; the real newer program beside it as zelk-desktop.real."""
    return ("#!/bin/sh\n" + body).encode()


@pytest.fixture
def installed(config):
    """A program folder installed into a temporary prefix: (root, folder, command)."""
    with tempfile.TemporaryDirectory(prefix="zelk-update-") as root:
        folder, command = install_prefix(config, os.path.join(root, "prefix"))
        try:
            yield root, folder, command
        finally:
            end_programs_under(root)


BROKEN = {
    "no-ui-module": dict(entries=(PROGRAM_FILES[0], PROGRAM_FILES[2])),
    "corrupt-ui-module": dict(entries=(PROGRAM_FILES[0], PROGRAM_FILES[2]),
                              extra=(("zelk-desktop-ui.so", b"\x7fELF" + os.urandom(4096), 0o644),)),
}


@pytest.mark.parametrize("broken", sorted(BROKEN))
def test_a_release_that_cannot_load_its_modules_is_not_swapped_in(config, desktop, hub, signing_key, installed,
                                                                  broken):
    root, folder, command = installed
    before = folder_state(folder)
    package = make_package(config.build_dir, root, **BROKEN[broken])
    serve_release(hub, config, package, sign(signing_key, package, root, f"version:{NEXT}"), mandatory=True)
    mark = hub.mark()
    program, page = start_and_load(desktop, command, hub, config.app_url)
    wait_download(hub, config, mark)
    wid, _, message, _ = wait_dialog(program)
    assert message == REQUIRED
    program.x.close(wid)
    # Its check mode fails: the install fails quietly (a scheduled check), the program runs on
    # as it was, and nothing is left beside its folder.
    wait_for(lambda: beside(folder) == ["zelk-desktop"], 30, "the staging folder to go")
    assert program.running()
    assert folder_state(folder) == before
    assert page.eval("1 + 1") == 2
    assert dialogs(program) == []
    assert program.terminate() == 0


def test_a_release_that_ends_after_its_check_is_put_back(config, desktop, hub, signing_key, installed):
    root, folder, command = installed
    executable = os.path.join(folder, "zelk-desktop")
    before = folder_state(folder)
    desktop.start_service("watcher")
    # Passes the check (the real newer program answers it), then ends after a while when started.
    package = make_package(config.build_dir, root, entries=PROGRAM_FILES[1:], extra=(
        ("zelk-desktop", script_program('[ "$1" = --self-check ] && exec "$(dirname "$0")/zelk-desktop.real" "$@"\n'
                                        "sleep 6\nexit 1\n"), 0o755),
        ("zelk-desktop.real", open(os.path.join(config.build_dir, "zelk-desktop-next"), "rb").read(), 0o755)))
    serve_release(hub, config, package, sign(signing_key, package, root, f"version:{NEXT}"), mandatory=True)
    mark = hub.mark()
    program, page = start_and_load(desktop, command, hub, config.app_url, args=("--from-the-test",))
    program.wait_shown()
    tray_item = f"org.kde.StatusNotifierItem-{program.pid}-1"
    bus = BusClient(desktop.bus_address)
    try:
        wait_for(lambda: bus.name_owner(tray_item), 20, "the tray item")
        wait_download(hub, config, mark)
        wid, _, message, _ = wait_dialog(program)
        answered = hub.mark()
        program.x.close(wid)
        # While it waits for the new program, it has left the desktop: no window of it stands
        # frozen on the screen, and its tray item is gone.
        wait_for(lambda: processes_with_args(["sleep", "6"]), 20, "the new program")
        assert program.running()
        wait_for(lambda: program.shown_windows() == [] and bus.name_owner(tray_item) is None, 3,
                 "the waiting program off the desktop")
        assert program.running()
    finally:
        bus.close()
    assert program.wait_exit(60) == 0

    # The previous program is back in its folder, started again with the same arguments, and
    # says so; the broken release is gone.
    restarted = hub.wait_client(prefix=config.app_url + "/", after=answered, timeout=60)
    assert restarted.eval("navigator.userAgent").endswith(f" ZELKDesktop/{CURRENT} (linux)")
    assert folder_state(folder) == before
    assert beside(folder) == ["zelk-desktop"]
    pids = processes_running(executable)
    assert len(pids) == 1 and cmdline(pids[0]) == [command, "--from-the-test"]
    wid, title, message, buttons = wait_for(lambda: dialogs_of(program.x, pids[0]), 30, "the notice")[0]
    assert (title, message, buttons) == (TITLE, UNDONE, ["OK"])
    program.x.close(wid)
    # Its scheduled check finds the same release and leaves it alone in this run.
    after_restart = hub.mark()
    wait_check(hub, config, answered, timeout=30)
    time.sleep(2)
    assert not [r for r in hub.requests_since(after_restart) if r.path == PACKAGE_PATH]
    os.kill(pids[0], signal.SIGTERM)
    wait_for(lambda: not processes_running(executable), 20, "the program to end")


def test_a_check_mode_that_hangs_is_ended_with_its_children(config, desktop, hub, signing_key, installed):
    root, folder, command = installed
    before = folder_state(folder)
    marker = ["sleep", "1987"]
    package = make_package(config.build_dir, root, entries=PROGRAM_FILES[1:], extra=(
        ("zelk-desktop", script_program("sleep 1987 &\nsleep 1986\n"), 0o755),))
    serve_release(hub, config, package, sign(signing_key, package, root, f"version:{NEXT}"), mandatory=True)
    mark = hub.mark()
    program, _ = start_and_load(desktop, command, hub, config.app_url)
    wait_download(hub, config, mark)
    wid, _, _, _ = wait_dialog(program)
    program.x.close(wid)
    wait_for(lambda: processes_with_args(marker), 20, "the check mode's child")
    # Ended after its time (20 s), its child with it; nothing changed.
    wait_for(lambda: not processes_with_args(marker) and beside(folder) == ["zelk-desktop"], 60,
             "the hanging check and its child to be ended")
    assert not processes_with_args(["sleep", "1986"])
    assert program.running()
    assert folder_state(folder) == before
    assert program.terminate() == 0


def test_release_notes_of_a_mebibyte_are_cut(config, desktop, hub, signing_key, installed):
    root, folder, command = installed
    package = make_package(config.build_dir, root)
    line = "이번 버전에서 바뀐 점이에요. " * 4
    # As much as the manifest's limit (1 MiB) leaves room for.
    notes = (line + "\n") * (1_040_000 // len((line + "\n").encode()))
    serve_release(hub, config, package, sign(signing_key, package, root, f"version:{NEXT}"), notes=notes)
    mark = hub.mark()
    program, page = start_and_load(desktop, command, hub, config.app_url)
    download = wait_download(hub, config, mark)
    wid, _, message, buttons = wait_dialog(program, timeout=30)
    shown = time.monotonic()
    print(f"restart question shown {shown - download.time:.3f} s after the package request")
    head = f"새 버전 {NEXT}을 받아 두었어요. 지금 다시 시작해서 바꿀까요?\n\n"
    assert message.startswith(head) and message.endswith("…")
    assert message[len(head):] == notes[:500].rstrip() + "…"  # 500 characters, fewer than 15 lines
    assert buttons == ["나중에", "지금 다시 시작"]
    assert page.eval("1 + 1") == 2
    close_dialog(program, wid)  # declined
    assert beside(folder) == ["zelk-desktop"]
    assert program.terminate() == 0


def vm_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def endless(handler):
    handler.send_response(200)
    handler.send_header("Content-Type", "application/octet-stream")
    handler.send_header("Transfer-Encoding", "chunked")
    handler.end_headers()
    chunk = b"%x\r\n" % (1 << 20) + os.urandom(1 << 20) + b"\r\n"
    try:
        while True:
            handler.wfile.write(chunk)
    except OSError:
        pass


def trickling(content_type, length, first=b"", byte=b"P", count=600):
    """A handler that answers 200 with `length` announced, then sends `first` and one `byte`
    every half second, `count` times: the connection never falls silent, nor does it end."""
    def handler(request):
        request.send_response(200)
        request.send_header("Content-Type", content_type)
        request.send_header("Content-Length", str(length))
        request.end_headers()
        try:
            request.wfile.write(first)
            for _ in range(count):
                request.wfile.write(byte)
                request.wfile.flush()
                time.sleep(0.5)
        except OSError:
            pass
    return handler


trickle = trickling("application/octet-stream", 1 << 20)
trickle_manifest = trickling("application/json", 4096, first=b"{", byte=b" ", count=240)


def test_a_check_whose_answer_trickles_is_ended(config, desktop, hub):
    """Two bytes a second keep the connection alive; the check's own time limit (15 s in test
    builds) ends it with the failure notice, and the check is free again."""
    hub.routes[CHECK_PATH] = (204, "text/plain", "")
    program, page = start_and_load(desktop, config.binary, hub, config.app_url)
    wait_check(hub, config)
    hub.routes[CHECK_PATH] = trickle_manifest
    asked = time.monotonic()
    assert page.invoke("check_update", {}) == ("ok", "started")
    settle(1)
    assert page.invoke("check_update", {}) == ("ok", "busy")
    wid, _, message, _ = wait_dialog(program, timeout=60)
    assert message == FAILURE
    print(f"the trickling check ended after {time.monotonic() - asked:.1f} s")
    close_dialog(program, wid)
    hub.routes[CHECK_PATH] = (204, "text/plain", "")
    wait_for(lambda: page.invoke("check_update", {}) == ("ok", "started"), 10, "the check to be free again")
    close_dialog(program, wait_dialog(program)[0])
    assert program.terminate() == 0


@pytest.mark.parametrize("stream", ["endless", "trickling"])
def test_a_download_that_does_not_end_is_ended(config, desktop, hub, signing_key, installed, stream):
    root, folder, command = installed
    package = make_package(config.build_dir, root)
    hub.routes[CHECK_PATH] = (204, "text/plain", "")
    program, page = start_and_load(desktop, command, hub, config.app_url)
    wait_check(hub, config)
    serve_release(hub, config, package, sign(signing_key, package, root, f"version:{NEXT}"))
    hub.routes[PACKAGE_PATH] = endless if stream == "endless" else trickle
    peak_before = vm_kib(program.pid, "VmHWM")
    mark = hub.mark()
    assert page.invoke("check_update", {}) == ("ok", "started")
    wait_download(hub, config, mark)
    assert page.invoke("check_update", {}) == ("ok", "busy")
    # The size limit (512 MiB) or the time limit of the download (30 s in test builds) ends it:
    # the one failure notice, the memory of the program never near the stream's size, nothing
    # left beside the folder, and the check free again.
    wid, _, message, _ = wait_dialog(program, timeout=90)
    assert message == FAILURE
    grown = vm_kib(program.pid, "VmHWM") - peak_before
    print(f"{stream}: peak memory grew by {grown / 1024:.1f} MiB")
    assert grown < 128 * 1024
    assert beside(folder) == ["zelk-desktop"]
    close_dialog(program, wid)
    hub.routes[CHECK_PATH] = (204, "text/plain", "")
    wait_for(lambda: page.invoke("check_update", {}) == ("ok", "started"), 10, "the check to be free again")
    close_dialog(program, wait_dialog(program)[0])
    assert program.terminate() == 0


def test_a_redirect_to_plain_http_is_not_followed(config, servers, desktop, hub, signing_key, installed):
    root, folder, command = installed
    before = folder_state(folder)
    package = make_package(config.build_dir, root)
    clear = servers.origins["http"] + PACKAGE_PATH
    serve_release(hub, config, package, sign(signing_key, package, root, f"version:{NEXT}"))
    hub.routes[PACKAGE_PATH] = (302, "text/plain", "", {"Location": clear})
    hub.routes[CHECK_PATH] = (204, "text/plain", "")
    program, page = start_and_load(desktop, command, hub, config.app_url)
    wait_check(hub, config)
    serve_release(hub, config, package, sign(signing_key, package, root, f"version:{NEXT}"))
    hub.routes[PACKAGE_PATH] = (302, "text/plain", "", {"Location": clear})
    mark = hub.mark()
    assert page.invoke("check_update", {}) == ("ok", "started")
    wid, _, message, _ = wait_dialog(program)
    assert message == FAILURE
    assert wait_download(hub, config, mark)  # asked at the https address...
    assert not [r for r in hub.requests_since(mark) if r.server == servers.origins["http"]]  # ...never in clear
    close_dialog(program, wid)
    assert folder_state(folder) == before and beside(folder) == ["zelk-desktop"]
    assert program.terminate() == 0


@pytest.mark.parametrize("whose", ["folder", "one-file"])
def test_a_folder_of_another_user_is_left_alone(config, desktop, hub, signing_key, installed, whose):
    root, folder, command = installed
    if os.geteuid() != 0:
        pytest.skip("only root can give a folder to another user here")
    nobody = 65534
    if whose == "folder":
        for parent, dirs, names in os.walk(folder):
            for name in dirs + names:
                os.lchown(os.path.join(parent, name), nobody, nobody)
        os.lchown(folder, nobody, nobody)
    else:
        os.lchown(os.path.join(folder, "web-extension", "zelk-desktop-web.so"), nobody, nobody)
    before = folder_state(folder)
    package = make_package(config.build_dir, root)
    serve_release(hub, config, package, sign(signing_key, package, root, f"version:{NEXT}"), mandatory=True)
    mark = hub.mark()
    program, page = start_and_load(desktop, command, hub, config.app_url)
    wait_check(hub, config, mark)
    # Run as root, which could write it: the program still downloads nothing for it.
    assert page.invoke("check_update", {}) == ("ok", "started")
    wid, _, message, _ = wait_dialog(program)
    assert message == FAILURE
    assert not [r for r in hub.requests_since(mark) if r.path == PACKAGE_PATH]
    close_dialog(program, wid)
    assert folder_state(folder) == before and beside(folder) == ["zelk-desktop"]
    assert program.terminate() == 0


def test_a_kill_during_extraction_leaves_nothing_after_the_next_start(config, desktop, hub, signing_key, installed):
    root, folder, command = installed
    # A large file that packs small: the extraction takes long enough to be cut short.
    package = make_package(config.build_dir, root, extra=(("share/filler.bin", 1 << 30, 0o644),))
    serve_release(hub, config, package, sign(signing_key, package, root, f"version:{NEXT}"), mandatory=True)
    mark = hub.mark()
    program, _ = start_and_load(desktop, command, hub, config.app_url)
    wait_download(hub, config, mark)
    wid, _, _, _ = wait_dialog(program)
    program.x.close(wid)
    parent = os.path.dirname(folder)

    def extracting():
        for name in os.listdir(parent):
            if name.startswith(f".ZELK-{NEXT}-updater-") and os.path.exists(os.path.join(parent, name, "program")):
                return name
        return None
    wait_for(extracting, 60, "the extraction to begin", interval=0.02)
    program.proc.signal(signal.SIGKILL)
    program.wait_exit(20)
    assert len(beside(folder)) == 2  # cut short, left behind

    hub.routes[CHECK_PATH] = (204, "text/plain", "")
    program, _ = start_and_load(desktop, command, hub, config.app_url)
    wait_for(lambda: beside(folder) == ["zelk-desktop"], 30, "the leftovers to go")
    done = run([os.path.join(folder, "zelk-desktop"), "--version"], timeout=10)
    assert done.stdout == f"zelk-desktop {CURRENT}\n"
    assert program.terminate() == 0


def test_a_kill_right_after_the_swap_leaves_nothing_after_the_next_start(config, desktop, hub, signing_key,
                                                                         installed):
    root, folder, command = installed
    executable = os.path.join(folder, "zelk-desktop")
    package = make_package(config.build_dir, root)
    serve_release(hub, config, package, sign(signing_key, package, root, f"version:{NEXT}"), mandatory=True)
    mark = hub.mark()
    program, _ = start_and_load(desktop, command, hub, config.app_url)
    wait_download(hub, config, mark)
    wid, _, _, _ = wait_dialog(program)
    program.x.close(wid)
    inode = os.stat(folder).st_ino
    wait_for(lambda: os.stat(folder).st_ino != inode, 60, "the swap", interval=0.01)
    program.proc.signal(signal.SIGKILL)
    program.wait_exit(20)
    # The new program is in place; the previous one may still be kept beside it.
    end_programs_under(root)
    wait_for(lambda: not processes_running(executable), 20, "every program to end")
    assert run([executable, "--version"], timeout=10).stdout == f"zelk-desktop {NEXT}\n"

    hub.routes[CHECK_PATH] = (204, "text/plain", "")
    program, page = start_and_load(desktop, command, hub, config.app_url)
    assert page.eval("navigator.userAgent").endswith(f" ZELKDesktop/{NEXT} (linux)")
    wait_for(lambda: beside(folder) == ["zelk-desktop"], 30, "the kept folder to go")
    assert program.terminate() == 0
