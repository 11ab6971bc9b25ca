"""Start-up without a display: the program ends at once with its Korean start failure text and
a non-zero exit code, and leaves nothing behind that would make the next start a "second copy"."""

import os
import shutil
import subprocess
import tempfile

START_FAILURE = "ZELK 를 시작하지 못했어요"


def _private_env(root):
    for d in ("home/.config", "runtime"):
        os.makedirs(os.path.join(root, d))
    os.chmod(os.path.join(root, "runtime"), 0o700)
    return {
        "PATH": "/usr/bin:/bin",
        "LANG": "C.UTF-8",
        "HOME": os.path.join(root, "home"),
        "XDG_CONFIG_HOME": os.path.join(root, "home/.config"),
        "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
        # An unreachable bus: the program must not find anything of the real desktop.
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(root, "no-bus"),
    }


def test_start_failure_without_display(config):
    with tempfile.TemporaryDirectory(prefix="zelk-nodisplay-") as root:
        env = _private_env(root)
        for args in ([], ["--minimized"]):
            done = subprocess.run([config.binary, *args], env=env, capture_output=True, timeout=60,
                                  stdin=subprocess.DEVNULL)
            stderr = done.stderr.decode("utf-8", "replace")
            assert done.returncode != 0, stderr
            assert START_FAILURE in stderr
        assert not os.path.exists(os.path.join(root, "home/.config/com.pomet.desktop/.window-state.json"))


def test_start_failure_without_desktop_module(config):
    """The executable alone, without its desktop module beside it: a clear start failure that
    names the module, and the instance is free again for the next start."""
    with tempfile.TemporaryDirectory(prefix="zelk-nomodule-") as root:
        env = _private_env(root)
        alone = os.path.join(root, "bin")
        os.makedirs(alone)
        shutil.copy2(config.binary, alone)
        binary = os.path.join(alone, os.path.basename(config.binary))
        for _ in range(2):
            done = subprocess.run([binary], env=env, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
            stderr = done.stderr.decode("utf-8", "replace")
            assert done.returncode == 1, stderr
            assert START_FAILURE + ": cannot load " in stderr and "zelk-desktop-ui.so" in stderr


def _needed(path):
    """The libraries an ELF file names as needed, by their names without the version."""
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    return {line.split("[", 1)[1].split("]", 1)[0].split(".so", 1)[0]
            for line in out.splitlines() if "(NEEDED)" in line}


def test_the_executable_needs_only_glib(config):
    """A second copy only hands over, so the executable needs GLib and the C and C++ runtimes
    only; the toolkit, the web engine and the updater's libraries come with the program module
    beside it, which the first copy loads."""
    assert _needed(config.binary) <= {"libglib-2.0", "libstdc++", "libgcc_s", "libc", "libm"}
    module = _needed(os.path.join(os.path.dirname(config.binary), "zelk-desktop-ui.so"))
    assert {"libcurl", "libsodium", "libzip", "libgtk-3", "libwebkit2gtk-4.1"} <= module
