"""A private sound server in a Session's runtime folder, with a microphone that hears a steady
sine tone: PulseAudio itself, or PipeWire with its session manager and its PulseAudio server
(what Debian 12 desktops run). The programs of the session find it there as they would the
user's own. `stop` (and the session's close) ends everything it started.

The microphone is a null sink's monitor remapped into an ordinary source and set as the default
source; a live GStreamer test tone plays into the sink, which is also the default sink, so the
microphone hears what the page plays as well (a marker the page sets at a moment it knows). PulseAudio's own module-sine-source is
not used: it hands out its samples in blocks of 2 s, so any recorder hears nothing for the first
two seconds (a real microphone delivers every few milliseconds)."""

import os
import subprocess

from .procs import wait_for

TONE_HZ = 440
RATE = 48000
KINDS = ("pulseaudio", "pipewire")


class SoundServer:
    def __init__(self, session, kind):
        assert kind in KINDS, kind
        self.session = session
        self.kind = kind
        self.procs = []

    @property
    def socket(self):
        return os.path.join(self.session.runtime_dir, "pulse", "native")

    def _spawn(self, name, argv):
        proc = self.session.spawn(f"{self.kind}-{name}", argv)
        self.procs.append(proc)
        return proc

    def pactl(self, *args):
        done = subprocess.run(["pactl", *args], env=self.session.env, capture_output=True, text=True,
                              timeout=20, stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            raise RuntimeError(f"pactl {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    def _wait_socket(self, path, proc):
        def up():
            if not proc.running():
                raise RuntimeError(f"{proc.name} ended: {proc.stderr_text()[-800:]}")
            return os.path.exists(path)
        wait_for(up, 20, f"{path} to appear")

    def start(self):
        try:
            if self.kind == "pulseaudio":
                server = self._spawn("server", ["pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no",
                                                "--exit-idle-time=-1", "--disable-shm=yes", "--log-target=stderr",
                                                "-L", "module-native-protocol-unix"])
                self._wait_socket(self.socket, server)
            else:
                server = self._spawn("server", ["pipewire"])
                self._wait_socket(os.path.join(self.session.runtime_dir, "pipewire-0"), server)
                self._spawn("session-manager", ["wireplumber"])
                pulse = self._spawn("pulse", ["pipewire-pulse"])
                self._wait_socket(self.socket, pulse)
            wait_for(lambda: self._answers(), 20, f"the {self.kind} server to answer")
            self.pactl("load-module", "module-null-sink", "sink_name=tone", f"rate={RATE}", "channels=1",
                       "sink_properties=device.description=Tone")
            self.pactl("load-module", "module-remap-source", "master=tone.monitor", "source_name=mic", "channels=1",
                       "source_properties=device.description=Microphone")
            wait_for(lambda: "\tmic\t" in self.pactl("list", "short", "sources"), 20, "the microphone")
            self.pactl("set-default-source", "mic")
            # What programs play goes into the same sink: the microphone hears the page's sounds too.
            self.pactl("set-default-sink", "tone")
            self._spawn("tone", ["gst-launch-1.0", "-q", "audiotestsrc", "is-live=true", "wave=sine",
                                 f"freq={TONE_HZ}", "volume=0.5", "!", f"audio/x-raw,rate={RATE},channels=1", "!",
                                 "pulsesink", "device=tone"])
            wait_for(lambda: "RUNNING" in next((line for line in self.pactl("list", "short", "sinks").splitlines()
                                                if "\ttone\t" in line), ""), 20, "the tone to play")
        except BaseException:
            self.stop()
            raise
        return self

    def _answers(self):
        try:
            return "Server Name" in self.pactl("info")
        except RuntimeError:
            return False

    def stop(self):
        for proc in reversed(self.procs):
            proc.stop()
        self.procs = []
