"""What users install: `cmake --install` into a temporary prefix and the Debian package unpacked
into a temporary root. Each gives one program folder, a relative link as the command, a desktop
entry and metadata that pass their validators, and the icon in every size; the installed
command answers --version at once and starts the program, which finds its module beside its
executable however it was started."""

import os
import shutil
import subprocess
import tempfile

import pytest

from harness.app import Program

APP_ID = "com.pomet.desktop"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=kw.pop("timeout", 120),
                          stdin=subprocess.DEVNULL, **kw)


def check_layout(prefix, version, managed_by=None):
    """The installed files under `prefix` (a /usr-like folder). A package manager's install marks
    its program folder as its own (`managed_by`), so that the program never replaces itself."""
    program_dir = os.path.join(prefix, "lib", "zelk-desktop")
    expected = ["web-extension", "zelk-desktop", "zelk-desktop-ui.so"]
    assert sorted(os.listdir(program_dir)) == sorted(expected + (["managed-by"] if managed_by else []))
    if managed_by:
        with open(os.path.join(program_dir, "managed-by"), encoding="utf-8") as f:
            assert f.read() == managed_by + "\n"
    # The web process's module, alone in its folder: WebKit loads every module there.
    assert os.listdir(os.path.join(program_dir, "web-extension")) == ["zelk-desktop-web.so"]
    command = os.path.join(prefix, "bin", "zelk-desktop")
    assert os.path.islink(command)
    assert os.readlink(command) == "../lib/zelk-desktop/zelk-desktop"  # relative: relocatable

    entry = os.path.join(prefix, "share", "applications", APP_ID + ".desktop")
    done = run(["desktop-file-validate", entry])
    assert done.returncode == 0, done.stdout + done.stderr
    with open(entry, encoding="utf-8") as f:
        lines = f.read().splitlines()
    assert "Exec=zelk-desktop" in lines
    assert f"StartupWMClass={APP_ID}" in lines  # the window's class: docks group it with the launcher
    assert f"Icon={APP_ID}" in lines
    assert "Name=ZELK" in lines and any(line.startswith("Name[ko]=") for line in lines)

    metainfo = os.path.join(prefix, "share", "metainfo", APP_ID + ".metainfo.xml")
    done = run(["appstreamcli", "validate", "--no-net", metainfo])
    assert done.returncode == 0, done.stdout + done.stderr
    with open(metainfo, encoding="utf-8") as f:
        assert f'<release version="{version}"' in f.read()

    icons = os.path.join(prefix, "share", "icons", "hicolor")
    for size in ICON_SIZES:
        assert os.path.isfile(os.path.join(icons, f"{size}x{size}", "apps", APP_ID + ".png")), size
    assert os.path.isfile(os.path.join(icons, "scalable", "apps", APP_ID + ".svg"))
    return command


def check_version(command, version, env):
    done = run([command, "--version"], env=env, timeout=10)
    assert (done.returncode, done.stdout, done.stderr) == (0, f"zelk-desktop {version}\n", "")
    done = run([command, "--help"], env=env, timeout=10)
    assert done.returncode == 0 and "--minimized" in done.stdout


@pytest.fixture(scope="module")
def version(config):
    done = run([config.binary, "--version"], timeout=10)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()[1]


def test_cmake_install_into_a_prefix(config, desktop, version):
    with tempfile.TemporaryDirectory(prefix="zelk-prefix-") as prefix:
        done = run(["cmake", "--install", config.build_dir, "--prefix", prefix])
        assert done.returncode == 0, done.stdout + done.stderr
        command = check_layout(prefix, version)
        check_version(command, version, desktop.env)

        # Started through the link, as the desktop entry starts it: the module is found beside
        # the executable and the main window comes up.
        program = Program(desktop, command)
        program.wait_shown(timeout=60)
        # --version does not hand over to the running copy.
        check_version(command, version, desktop.env)
        assert program.terminate() == 0

        # The whole prefix moved elsewhere still works.
        moved = prefix + "-moved"
        shutil.move(prefix, moved)
        try:
            program = Program(desktop, os.path.join(moved, "bin", "zelk-desktop"))
            program.wait_shown(timeout=60)
            assert program.terminate() == 0
        finally:
            shutil.move(moved, prefix)


def test_debian_package(config, desktop, version):
    package = os.path.join(config.source_dir, "build-package", f"zelk-desktop_{version}_amd64.deb")
    done = run([os.path.join(config.source_dir, "scripts", "package"), "-DZELK_WERROR=ON"], timeout=1500)
    assert done.returncode == 0, (done.stdout + done.stderr)[-3000:]
    assert os.path.isfile(package)

    fields = run(["dpkg-deb", "--field", package, "Package", "Version", "Architecture", "Depends",
                  "Recommends"]).stdout
    assert f"Version: {version}" in fields and "Architecture: amd64" in fields
    depends = fields.split("Depends:", 1)[1].split("Recommends:", 1)[0]
    recommends = fields.split("Recommends:", 1)[1]
    for package_name in ("gstreamer1.0-plugins-good", "gstreamer1.0-libav", "gstreamer1.0-pulseaudio",
                         "hunspell-ko", "hunspell-en-us", "fonts-noto-color-emoji"):
        assert package_name in recommends, recommends
    for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libglib2.0-0", "libc6"):
        assert library in depends, depends
    # No maintainer scripts: dpkg's triggers do what is needed.
    listing = run(["dpkg-deb", "--info", package]).stdout
    for script in ("preinst", "postinst", "prerm", "postrm", "config"):
        assert f" {script} " not in listing and f" {script}\n" not in listing, listing

    lint = run(["lintian", "--tag-display-limit", "0", package], timeout=600)
    errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
    assert errors == [], lint.stdout

    with tempfile.TemporaryDirectory(prefix="zelk-deb-") as root:
        done = run(["dpkg-deb", "-x", package, root])
        assert done.returncode == 0, done.stderr
        command = check_layout(os.path.join(root, "usr"), version, managed_by="dpkg")
        check_version(command, version, desktop.env)
        # The production build: its page is not reachable from here, but the window is there.
        program = Program(desktop, command)
        program.wait_shown(timeout=60)
        assert program.terminate() == 0
