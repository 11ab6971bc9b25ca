"""The page's sounds in the real program: a chat page plays a chime when a WebSocket message
arrives, with no click of the user, and the chime reaches a private PulseAudio server's sink,
with the window on screen and hidden in the tray. A page of another origin keeps the engine's
default (no sound without a gesture), and the app page plays again once the window is back on
it: the policy goes with each navigation."""

import base64
import hashlib
import io
import json
import math
import queue
import struct
import subprocess
import threading
import wave

import pytest

from harness.drive import navigate, settle, start_and_load
from harness.procs import wait_for
from harness.sound import TONE_HZ, SoundServer
from harness.session import Session

CHIME_HZ = 1000
RATE = 8000
WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def chime_wav(seconds=1.5):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(26000 * math.sin(2 * math.pi * CHIME_HZ * i / RATE)))
                               for i in range(int(seconds * RATE))))
    return out.getvalue()


class Pusher:
    """A WebSocket endpoint on the hub's servers: each connection gets the texts pushed to it."""

    def __init__(self):
        self._cond = threading.Condition()
        self._queues = []

    def route(self, handler):
        key = handler.headers.get("Sec-WebSocket-Key")
        if not key:
            return handler._send(400)
        accept = base64.b64encode(hashlib.sha1((key + WS_GUID).encode()).digest()).decode()
        handler.wfile.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             f"Sec-WebSocket-Accept: {accept}\r\n\r\n").encode())
        handler.close_connection = True
        messages = queue.Queue()
        with self._cond:
            self._queues.append(messages)
            self._cond.notify_all()
        try:
            while (text := messages.get()) is not None:
                data = text.encode()
                handler.wfile.write(bytes([0x81, len(data)]) + data)
            handler.wfile.write(b"\x88\x00")
        except OSError:
            pass

    def connections(self):
        with self._cond:
            return len(self._queues)

    def push(self, text):
        """To the newest connection."""
        with self._cond:
            self._queues[-1].put(text)

    def close(self):
        with self._cond:
            for messages in self._queues:
                messages.put(None)


# What a chat page does: a chime for each message from its socket, never started by the user.
LISTEN = """
window.__sounds = [];
const socket = new WebSocket(location.origin.replace('https:', 'wss:') + '/ws');
socket.onmessage = (e) => {
  const audio = new Audio('/chime.wav');
  audio.play().then(() => window.__sounds.push({message: e.data, played: true}),
                    (error) => window.__sounds.push({message: e.data, refused: error.name}));
};
await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = () => reject(new Error('ws')); });
return true;
"""


def power(samples, hz):
    w = 2 * math.pi * hz / RATE
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    for v in samples:
        s1, s2 = v + c * s1 - s2, s1
    return s1 * s1 + s2 * s2 - c * s1 * s2


def chime_heard(samples, step=RATE // 10):
    """Whether half a second of the sink's sound (the chime lasts 1.5 s) is louder at the chime's
    pitch than at the sink's own tone: the chime reached the sink, not a click or a blip."""
    louder = [power(samples[i:i + step], CHIME_HZ) > 1.5 * power(samples[i:i + step], TONE_HZ)
              for i in range(0, len(samples) - step + 1, step)]
    return sum(louder) >= 5


@pytest.fixture
def sounding(config, servers):
    session = Session("sound", config.artifacts)
    session.start()
    sound = SoundServer(session, "pulseaudio")
    pusher = Pusher()
    hub = servers.hub
    hub.reset()
    try:
        sound.start()
        session.start_service("watcher")  # a tray host: closing the window hides it there
        hub.routes["/ws"] = pusher.route
        hub.routes["/chime.wav"] = (200, "audio/wav", chime_wav())
        yield session, sound, pusher
    finally:
        pusher.close()
        sound.stop()
        session.close()
        hub.reset()


def ring(sound, page, pusher, message):
    """Pushes `message` while recording the sink; the page's outcome and whether the sink heard it."""
    recorder = subprocess.Popen(["parec", "-d", "tone.monitor", "--format=s16le", f"--rate={RATE}", "--channels=1",
                                 "--raw", "--latency-msec=20"], env=sound.session.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    try:
        settle(0.5)
        pusher.push(message)
        outcome = wait_for(lambda: next((s for s in page.run("return window.__sounds;") if s["message"] == message),
                                        None), 15, f"the page's answer to {message}")
        settle(2.5)
    finally:
        recorder.terminate()
        raw = recorder.communicate(timeout=10)[0]
    samples = struct.unpack(f"<{len(raw) // 2}h", raw[:len(raw) // 2 * 2])
    return outcome, chime_heard(samples)


def listen(page, pusher):
    before = pusher.connections()
    assert page.run(LISTEN) is True
    wait_for(lambda: pusher.connections() > before, 10, "the page's socket")


def test_socket_messages_chime_on_the_app_page_shown_and_hidden(config, servers, sounding):
    session, sound, pusher = sounding
    hub = servers.hub
    program, page = start_and_load(session, config.binary, hub, config.app_url)
    program.wait_shown()
    listen(page, pusher)

    results = {"shown": ring(sound, page, pusher, "shown")}
    program.close_window()
    program.wait_state(lambda s: s.withdrawn, 10, "hidden in the tray")
    results["hidden"] = ring(sound, page, pusher, "hidden")

    # Another origin's page in the same window keeps the default, hidden or not.
    other = navigate(hub, page, config.identity_url + "/signin", config.identity_url + "/signin")
    listen(other, pusher)
    results["other origin"] = ring(sound, other, pusher, "other origin")
    back = navigate(hub, other, config.app_url + "/chat", config.app_url + "/chat")
    listen(back, pusher)
    results["app page again"] = ring(sound, back, pusher, "app page again")

    outcome = {name: (("played" if page_said.get("played") else page_said.get("refused")), heard)
               for name, (page_said, heard) in results.items()}
    assert outcome == {
        "shown": ("played", True),
        "hidden": ("played", True),
        "other origin": ("NotAllowedError", False),
        "app page again": ("played", True),
    }
    assert program.running()
