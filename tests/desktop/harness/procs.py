"""Child processes the harness starts: each in its own process group, stopped by its own id
(SIGTERM, then SIGKILL for the group after a bounded wait)."""

import os
import signal
import subprocess
import time


class Proc:
    def __init__(self, name, argv, env, log_dir, stdout=None, pass_fds=(), **popen):
        self.name = name
        self.argv = list(argv)
        self.stderr_path = os.path.join(log_dir, f"{name}.stderr")
        self.stdout_path = os.path.join(log_dir, f"{name}.stdout")
        self._stderr = open(self.stderr_path, "ab")
        out = stdout if stdout is not None else open(self.stdout_path, "ab")
        self._own_stdout = stdout is None
        self._stdout = out
        self.popen = subprocess.Popen(self.argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=self._stderr, start_new_session=True,
                                      pass_fds=pass_fds, **popen)

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        """The exit code, or None if still running after `timeout` seconds."""
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def signal(self, sig):
        if self.running():
            self.popen.send_signal(sig)

    def stop(self, timeout=10):
        """Ends the process (SIGTERM, then SIGKILL) and whatever it left in its group."""
        code = self.popen.poll()
        if code is None:
            self.popen.send_signal(signal.SIGTERM)
            code = self.wait(timeout)
            if code is None:
                self._kill_group()
                code = self.wait(5)
        # Helpers a killed program leaves behind (the web engine's processes) share its group.
        self._kill_group()
        self._close()
        return code

    def _kill_group(self):
        try:
            os.killpg(self.popen.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass

    def _close(self):
        for f in (self._stderr, self._stdout if self._own_stdout else None):
            if f is not None and not f.closed:
                f.close()

    def stderr_text(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""


def wait_for(predicate, timeout, what, interval=0.1):
    """Polls `predicate` until it gives a true value (returned) or `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def web_processes(program):
    """Pids of the program's web processes."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == program.pid and name.startswith("WebKitWebProces"):
            found.append(int(entry))
    return found
