// The app page's microphone with a sample rate the engine can record: where the engine leaves
// a microphone track's rate at 0 unless the page names one (WebKitGTK's GStreamer capture), its
// MediaRecorder builds caps of rate 0 and records nothing. A script at document start in the
// app origin's top document adds a concrete rate to audio requests that name none.
#pragma once

#include <string>

namespace zelk {

struct Settings;

// The rate asked for: the rate of WebRTC and Opus, which every capture stack converts to.
inline constexpr int kMicrophoneSampleRate = 48000;

// The script takes the app origin and the rate; it acts only in a top document of that origin.
// getUserMedia is replaced on MediaDevices.prototype: `audio: true` becomes
// `{sampleRate: rate}`; an audio constraint object without a sampleRate member is passed on
// through an object that inherits every member of the page's own and adds sampleRate as a
// plain (ideal) value, so the page's other constraints, its exact ones included, stay as they
// were. Anything else reaches the engine exactly as the page gave it.
inline constexpr const char* kMicrophoneRateScript = R"JS(((appOrigin, rate) => {
  'use strict';
  if (window.top !== window || location.origin !== appOrigin) return;
  const Devices = window.MediaDevices;
  if (typeof Devices !== 'function') return;
  const descriptor = Object.getOwnPropertyDescriptor(Devices.prototype, 'getUserMedia');
  if (!descriptor || typeof descriptor.value !== 'function') return;
  const original = descriptor.value;
  const create = Object.create;
  const define = Object.defineProperty;
  const apply = Reflect.apply;
  const isObject = (value) => value !== null && (typeof value === 'object' || typeof value === 'function');
  const added = (base, name, value) => {
    const copy = create(base);
    define(copy, name, { value, enumerable: true, writable: true, configurable: true });
    return copy;
  };
  // The audio member with a rate, or undefined when it stays as the page gave it.
  const audioWithRate = (audio) => {
    if (audio === true) return { sampleRate: rate };
    if (!isObject(audio) || audio.sampleRate !== undefined) return undefined;
    return added(audio, 'sampleRate', rate);
  };
  function getUserMedia() {
    const args = [...arguments];
    if (args.length > 0 && isObject(args[0])) {
      const audio = audioWithRate(args[0].audio);
      if (audio !== undefined) args[0] = added(args[0], 'audio', audio);
    }
    return apply(original, this, args);
  }
  define(Devices.prototype, 'getUserMedia', { ...descriptor, value: getUserMedia });
}))JS";

// The script for the app origin of `settings`, called with its origin and kMicrophoneSampleRate.
std::string microphone_rate_script(const Settings& settings);

}  // namespace zelk
