"""The program under test, started in a Session: finding its main window, reading whether it is
shown, hidden or minimized, and ending it the way the desktop would (SIGTERM)."""

import signal

from .procs import wait_for

WM_CLASS = "com.pomet.desktop"
TITLE = "ZELK"


class Program:
    counter = 0

    def __init__(self, session, binary, args=(), env=None, **popen):
        """`binary` may be a bare name, looked up on the PATH of `env` (the session's by default);
        `popen` goes to the process's start (for instance `user`)."""
        Program.counter += 1
        self.session = session
        self.proc = session.spawn(f"zelk-desktop-{Program.counter}", [binary, *args], env=env, **popen)
        self._window = None

    @property
    def pid(self):
        return self.proc.pid

    @property
    def x(self):
        return self.session.x

    def running(self):
        return self.proc.running()

    def wait_exit(self, timeout=20):
        """The exit code; fails if the program still runs after `timeout` seconds."""
        code = self.proc.wait(timeout)
        if code is None:
            raise TimeoutError(f"the program did not end within {timeout} s")
        return code

    def terminate(self, timeout=20):
        """SIGTERM, then the exit code (the program writes its window state on the way out)."""
        self.proc.signal(signal.SIGTERM)
        return self.wait_exit(timeout)

    def stderr(self):
        return self.proc.stderr_text()

    # --- the main window ----------------------------------------------------------------
    def find_window(self):
        """The main window's id, or None while it has no X window."""
        for wid in self.x.windows_named(WM_CLASS, TITLE):
            state = self.x.state(wid)
            if state is not None:
                self._window = wid
                return wid
        return None

    def window(self, timeout=30):
        if self._window is not None and self.x.state(self._window) is not None:
            return self._window
        self._check_running()
        return wait_for(lambda: self._check_running() or self.find_window(), timeout, "the main window")

    def state(self):
        wid = self.window()
        return self.x.state(wid)

    def wait_state(self, predicate, timeout, what):
        return wait_for(lambda: (lambda s: s if s is not None and predicate(s) else None)(self.state()),
                        timeout, f"the main window to be {what}")

    def wait_shown(self, timeout=30):
        return wait_for(lambda: self._check_running() or self._shown_state(), timeout, "the main window to be shown")

    def _shown_state(self):
        wid = self.find_window()
        if wid is None:
            return None
        state = self.x.state(wid)
        return state if state is not None and state.shown else None

    def shown_windows(self):
        """Every window of the program that is on screen (the main window, dialogs)."""
        return self.x.visible_windows_of(self.pid)

    def close_window(self):
        self.x.close(self.window())

    def _check_running(self):
        if not self.proc.running():
            raise RuntimeError(f"the program ended (code {self.proc.popen.returncode}): {self.stderr()[-1500:]}")
        return None
