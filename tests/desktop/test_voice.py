"""Voice messages: the app page records its microphone with MediaRecorder, as a chat page does,
from a private sound server (PulseAudio, and PipeWire with its PulseAudio server) whose
microphone hears a 440 Hz tone. The recording has to hold real audio from its first moment (a
beep the page makes lands where the page made it), decode to about as long as the page
recorded, carry the tone throughout and play in the page. The program asks the microphone for a
concrete sample rate on the app page only."""

import base64
import json
import math
import os
import re
import struct
import subprocess

import pytest

from harness.app import Program
from harness.drive import gesture, navigate
from harness.session import Session
from harness.sound import KINDS, TONE_HZ, SoundServer

RECORD_MS = 3000
ANALYSIS_RATE = 8000
BEEP_HZ = 1000
BEEP_AT = 1.0
# The engine's own recorder types worth a voice message, as a page would probe them.
CANDIDATE_TYPES = ("audio/webm;codecs=opus", "audio/webm", "audio/ogg;codecs=opus", "audio/mp4;codecs=opus",
                   "audio/mp4")


@pytest.fixture(scope="module", params=KINDS)
def running(request, config, servers):
    session = Session("voice-" + request.param, config.artifacts)
    session.start()
    sound = SoundServer(session, request.param)
    try:
        sound.start()
        # Test builds otherwise capture from the engine's mock devices.
        env = dict(session.env, ZELK_TEST_REAL_CAPTURE_DEVICES="1")
        mark = servers.hub.mark()
        program = Program(session, config.binary, env=env)
        page = servers.hub.wait_client(prefix=config.app_url + "/", after=mark, timeout=60)
        yield {"kind": request.param, "session": session, "sound": sound, "program": program, "page": page}
    finally:
        sound.stop()
        session.close()


# Started inside the user's click (a chat page's record button), so the page may also make a
# sound: a beep at BEEP_HZ, BEEP_AT seconds after the recorder started, which the microphone
# hears through the sound server. Where it lands in the recording shows whether the recording
# begins when the page started it.
RECORD = """
window.__recording = (async () => {
  const stream = await navigator.mediaDevices.getUserMedia({audio: true});
  const track = stream.getAudioTracks()[0];
  const recorder = new MediaRecorder(stream);
  const chunks = [];
  recorder.ondataavailable = (e) => { if (e.data.size > 0) chunks.push(e.data); };
  const stopped = new Promise((resolve, reject) => { recorder.onstop = resolve; recorder.onerror = (e) => reject(e.error); });
  const sound = new AudioContext();
  await sound.resume();
  recorder.start(1000);
  const began = performance.now();
  const beep = sound.createOscillator();
  beep.frequency.value = %(beep_hz)d;
  beep.connect(sound.destination);
  beep.start(sound.currentTime + %(beep_at)f);
  beep.stop(sound.currentTime + %(beep_at)f + 0.4);
  await new Promise((resolve) => setTimeout(resolve, %(ms)d));
  recorder.stop();
  const seconds = (performance.now() - began) / 1000;
  await stopped;
  stream.getTracks().forEach((t) => t.stop());
  sound.close();
  const blob = new Blob(chunks, {type: recorder.mimeType});
  window.__voice = blob;
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return {type: recorder.mimeType, size: blob.size, seconds, rate: track.getSettings().sampleRate,
          latency: sound.outputLatency || sound.baseLatency || 0, data: btoa(text)};
})();
"""

PLAY = """
const audio = new Audio(URL.createObjectURL(window.__voice));
window.__played = new Promise((resolve) => {
  audio.onended = () => resolve({ended: true, time: audio.currentTime});
  audio.onerror = () => resolve({error: audio.error ? audio.error.code : 0});
});
audio.play().catch((e) => { window.__played = Promise.resolve({refused: String(e)}); });
"""


def decode(path):
    """The recording as mono 16-bit samples at ANALYSIS_RATE, through GStreamer's decodebin."""
    done = subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={path}", "!", "decodebin", "!",
                           "audioconvert", "!", "audioresample", "!",
                           f"audio/x-raw,format=S16LE,channels=1,rate={ANALYSIS_RATE}", "!", "fdsink", "fd=1"],
                          capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
    assert done.returncode == 0, done.stderr.decode(errors="replace")[-1500:]
    count = len(done.stdout) // 2
    return struct.unpack(f"<{count}h", done.stdout[:2 * count])


def discovered(path):
    done = subprocess.run(["gst-discoverer-1.0", path], capture_output=True, text=True, timeout=60,
                          stdin=subprocess.DEVNULL)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def power(samples, hz):
    """Goertzel: the power of `samples` at `hz`."""
    w = 2 * math.pi * hz / ANALYSIS_RATE
    c = 2 * math.cos(w)
    s1 = s2 = 0.0
    for v in samples:
        s1, s2 = v + c * s1 - s2, s1
    return s1 * s1 + s2 * s2 - c * s1 * s2


def strongest(samples):
    return max(range(100, 2001, 20), key=lambda hz: power(samples, hz))


def rms(samples):
    return math.sqrt(sum(v * v for v in samples) / len(samples)) if samples else 0.0


def onset(samples, hz, step=ANALYSIS_RATE // 50):
    """The time (s) of the first 20 ms of sound in which `hz` is louder than the tone, or None."""
    for i in range(0, len(samples) - step + 1, step):
        part = samples[i:i + step]
        if rms(part) > 1000 and power(part, hz) > power(part, TONE_HZ):
            return i / ANALYSIS_RATE
    return None


def test_voice_message_records_the_microphone_from_the_start(page, running):
    program, kind = running["program"], running["kind"]
    types = page.run("return %s.filter((t) => MediaRecorder.isTypeSupported(t));" % json.dumps(CANDIDATE_TYPES))
    gesture(program, page, RECORD % {"beep_hz": BEEP_HZ, "beep_at": BEEP_AT, "ms": RECORD_MS})
    out = page.run("return await window.__recording;", timeout=40)
    assert out["rate"] == 48000, kind
    assert out["size"] > 0, kind
    assert out["type"].split(";")[0] in {t.split(";")[0] for t in types}, (kind, out["type"], types)
    data = base64.b64decode(out["data"])
    assert len(data) == out["size"]
    path = os.path.join(running["session"].root, "voice.mp4")
    with open(path, "wb") as f:
        f.write(data)

    # GStreamer's discoverer finds the codec the type names.
    info = discovered(path)
    codec = re.search(r"audio #\d+: (.+)", info)
    assert codec and ("Opus" if "opus" in out["type"] else "AAC") in codec.group(1), (kind, out["type"], info)

    samples = decode(path)
    seconds = len(samples) / ANALYSIS_RATE
    # It begins when the page started it: the page's beep is where the page put it (plus the
    # time its sound takes to come out), not earlier as it would be if the first part were lost.
    # The engine's capture from PulseAudio itself may begin up to about a fifth of a second after
    # the recorder's start (the beep heard at 0.82 to 1.06 s in 20 runs here; through PipeWire at
    # 1.04 to 1.08 s), which is the sound server's start, not a lost part.
    heard = onset(samples, BEEP_HZ)
    assert heard is not None, kind
    assert BEEP_AT - 0.3 <= heard <= BEEP_AT + out["latency"] + 0.5, (kind, heard, out["latency"])
    # And it holds what was recorded up to the engine's last finished fragment: at the stop
    # the engine's recorder (with GStreamer's mp4mux) drops the fragment its muxer still
    # holds, up to about a second.
    assert out["seconds"] - 1.3 <= seconds <= out["seconds"] + 0.3, (kind, seconds, out["seconds"])
    # The tone throughout: every quarter second is loud, and 440 Hz is the strongest tone
    # away from the beep.
    quarter = ANALYSIS_RATE // 4
    loudness = [rms(samples[i:i + quarter]) for i in range(0, len(samples) - quarter + 1, quarter)]
    assert min(loudness) > 0.5 * sorted(loudness)[len(loudness) // 2] > 1000, (kind, [int(v) for v in loudness])
    assert abs(strongest(samples[:int(ANALYSIS_RATE * (BEEP_AT - 0.2))]) - TONE_HZ) <= 20, kind
    assert abs(strongest(samples[-ANALYSIS_RATE // 2:]) - TONE_HZ) <= 20, kind

    # The page plays it back, to its end, from the user's click as a chat page's play button.
    gesture(program, page, PLAY)
    played = page.run("return await window.__played;", timeout=20)
    assert played.get("ended") is True, (kind, played)
    assert played["time"] > seconds - 0.3, (kind, played, seconds)


CONSTRAINTS = """
const out = [];
for (const [name, constraints] of %s) {
  try {
    const stream = await navigator.mediaDevices.getUserMedia(constraints);
    const settings = stream.getAudioTracks()[0].getSettings();
    stream.getTracks().forEach((t) => t.stop());
    out.push([name, settings.sampleRate, settings.echoCancellation]);
  } catch (e) {
    out.push([name, e.name]);
  }
}
return out;
"""


def test_microphone_requests_get_a_rate_where_the_page_names_none(page, running, hub, config):
    if running["kind"] != "pulseaudio":
        pytest.skip("the requests are the page's side: one sound server shows them")
    cases = [
        # name, constraints, what the track reports: [rate, echo cancellation] or [error name]
        ("audio: true", {"audio": True}, [48000, True]),
        ("no audio members", {"audio": {}}, [48000, True]),
        ("other members kept", {"audio": {"echoCancellation": False}}, [48000, False]),
        ("the page's rate kept", {"audio": {"sampleRate": 44100}}, [44100, True]),
        ("the page's ideal rate kept", {"audio": {"sampleRate": {"ideal": 32000}}}, [32000, True]),
        ("an exact constraint still binds", {"audio": {"deviceId": {"exact": "no-such-device"}}},
         ["OverconstrainedError"]),
        ("no audio", {"video": False}, ["TypeError"]),
    ]
    out = page.run(CONSTRAINTS % json.dumps([[name, c] for name, c, _ in cases]), timeout=40)
    assert {row[0]: row[1:] for row in out} == {name: expected for name, _, expected in cases}

    # The microphone's own device, chosen by its id, gets the rate too.
    chosen = page.run("const devices = (await navigator.mediaDevices.enumerateDevices())"
                      ".filter((d) => d.kind === 'audioinput' && d.label === 'Microphone');"
                      " const s = await navigator.mediaDevices.getUserMedia({audio: {deviceId: {exact: devices[0].deviceId}}});"
                      " const r = [s.getAudioTracks()[0].label, s.getAudioTracks()[0].getSettings().sampleRate];"
                      " s.getTracks().forEach((t) => t.stop()); return r;", timeout=20)
    assert chosen == ["Microphone", 48000]

    # Only the app's own top document is changed: a frame inside it, and pages of other origins,
    # keep the engine's getUserMedia.
    native = "return String(MediaDevices.prototype.getUserMedia).includes('[native code]');"
    assert page.run(native) is False
    mark = hub.mark()
    page.run("var f = document.createElement('iframe'); f.src = %s; document.body.appendChild(f); return true;"
             % json.dumps(config.app_url + "/frame-same"))
    frame = hub.wait_client(prefix=config.app_url + "/frame-same", top=False, after=mark)
    assert frame.run(native) is True
    page.run("document.querySelectorAll('iframe').forEach((f) => f.remove()); return true;")
    identity = navigate(hub, page, config.identity_url + "/signin", config.identity_url + "/signin")
    assert identity.run(native) is True
