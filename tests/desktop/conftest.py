"""Fixtures of the desktop tests: the program's path, the test PKI, the loopback servers (one set
per test process, behind a lock on the fixed port so separate runs never collide) and a fresh
private desktop per test. A failing test leaves a screenshot and the logs in the artifacts
folder."""

import fcntl
import os
import time
from dataclasses import dataclass

import pytest

from harness.app import Program
from harness.drive import ensure_app_page
from desktop_kit.pki import ensure_pki
from harness.servers import start_test_servers
from harness.session import Session


def pytest_addoption(parser):
    group = parser.getgroup("zelk")
    group.addoption("--zelk-binary", help="path of the zelk-desktop program (a test build)")
    group.addoption("--zelk-port", type=int, default=47443, help="the port of the app, API and identity origins")
    group.addoption("--zelk-pki", help="folder of the test CA the program was built with (ca.pem)")
    group.addoption("--zelk-artifacts", default=None, help="where failing tests leave screenshots and logs")
    group.addoption("--zelk-build-dir", default=None, help="the build folder of the program (for installing it)")


@dataclass(frozen=True)
class Config:
    binary: str
    port: int
    pki_dir: str
    artifacts: str
    build_dir: str

    @property
    def source_dir(self):
        return os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

    @property
    def app_url(self):
        return f"https://127.0.0.1:{self.port}"

    @property
    def api_url(self):
        return f"https://127.0.0.2:{self.port}"

    @property
    def identity_url(self):
        return f"https://127.0.0.3:{self.port}"


@pytest.fixture(scope="session")
def config(request):
    opt = request.config.getoption
    binary, pki_dir = opt("--zelk-binary"), opt("--zelk-pki")
    if not binary or not pki_dir:
        pytest.exit("--zelk-binary and --zelk-pki are required", returncode=2)
    if not os.access(binary, os.X_OK):
        pytest.exit(f"no program at {binary}", returncode=2)
    artifacts = opt("--zelk-artifacts") or os.path.join(os.path.dirname(os.path.abspath(binary)),
                                                        "desktop-artifacts")
    build_dir = opt("--zelk-build-dir") or os.path.dirname(os.path.abspath(binary))
    return Config(os.path.abspath(binary), opt("--zelk-port"), os.path.abspath(pki_dir), artifacts, build_dir)


@pytest.fixture(scope="session")
def pki(config):
    return ensure_pki(config.pki_dir)


@pytest.fixture(scope="session")
def servers(config, pki):
    # The origins are compiled into the program, so every run on this machine uses the same
    # port: runs (separate ctest invocations too) take turns.
    with open(f"/tmp/zelk-desktop-port-{config.port}.lock", "w") as lock:
        deadline = time.monotonic() + 900
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    pytest.exit(f"port {config.port} stayed locked by another test run", returncode=3)
                time.sleep(0.5)
        started = start_test_servers(pki, config.port)
        try:
            yield started
        finally:
            started.stop()


@pytest.fixture
def hub(servers):
    servers.hub.reset()
    return servers.hub


@pytest.fixture
def desktop(config):
    session = Session("desk", config.artifacts)
    session.start()
    try:
        yield session
    finally:
        session.close()


@pytest.fixture
def launch(config, desktop):
    """launch(*args) starts the program in this test's desktop."""
    def start(*args, session=None):
        return Program(session or desktop, config.binary, args)
    return start


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed and report.when in ("call", "setup"):
        for n, session in enumerate(list(Session.live)):
            try:
                session.save_evidence(f"{item.name}-{n}")
            except Exception:  # evidence is best effort; the failure itself is what counts
                pass


# A module that starts one program for all its tests gives it as `running` (a dict with the
# session, the program and its page); these hand out its parts.
@pytest.fixture
def page(running, hub, config):
    """The program's page on the app origin (brought back there if a test left it elsewhere)."""
    running["page"] = ensure_app_page(hub, running["page"], config.app_url)
    return running["page"]


@pytest.fixture
def program(running):
    return running["program"]


@pytest.fixture
def session(running):
    return running["session"]
