// The voice hotkey vocabulary (modes, statuses, the command's answer) and the registry's state:
// which combination belongs to which mode, and which combinations are held down right now.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/global_shortcuts.h"

namespace zelk::hotkeys {

enum class VoiceAction : std::uint8_t { Ptt = 0, Mute = 1 };
enum class HotkeyStatus : std::uint8_t { Ok = 0, Taken = 1, Invalid = 2, Off = 3 };

inline constexpr VoiceAction kVoiceActions[] = {VoiceAction::Ptt, VoiceAction::Mute};

// "ptt", "mute": argument names, answer keys and the page event's action.
std::string_view wire_name(VoiceAction action);
// "ok", "taken", "invalid", "off".
std::string_view wire_name(HotkeyStatus status);

struct VoiceHotkey {
  VoiceAction mode = VoiceAction::Ptt;
  platform::Shortcut combination;
  bool operator==(const VoiceHotkey&) const = default;
};

struct VoiceHotkeysResult {
  HotkeyStatus ptt = HotkeyStatus::Off;
  HotkeyStatus mute = HotkeyStatus::Off;

  HotkeyStatus& of(VoiceAction action) { return action == VoiceAction::Ptt ? ptt : mute; }
  // Compact, "ptt" first: {"ptt":"ok","mute":"off"}.
  std::string to_json() const;
};

// What the page is told about a key report.
struct HotkeyChange {
  VoiceAction action = VoiceAction::Ptt;
  bool down = false;
  bool operator==(const HotkeyChange&) const = default;
};

// The registry. Every operation takes the lock only for its own short edit; nothing here calls
// a facility or the page.
class Hotkeys {
 public:
  // What release() took out, and the release's number: a registration begun after this
  // release may be recorded only while no later release has happened.
  struct Released {
    std::vector<VoiceHotkey> entries;
    std::uint64_t generation = 0;
  };

  // Forgets every held key and takes every entry out.
  Released release();

  // Records a registered combination, unless the registry was released after `generation`
  // (then the caller still owns the registration and must undo it).
  bool add(const VoiceHotkey& entry, std::uint64_t generation);

  // A press or release of a registered combination: what the page sees, if anything. One down
  // per hold, one up per hold; repeats, unknown identifiers and releases without a press
  // change nothing.
  std::optional<HotkeyChange> track(std::uint32_t id, platform::ShortcutState state);

  std::vector<VoiceHotkey> entries() const;
  bool held(std::uint32_t id) const;

  // Held by a configuration for its whole run, so that two configurations never interleave.
  // It is not the state lock: a configuration waits for the main thread while holding it.
  std::unique_lock<std::mutex> configure() { return std::unique_lock(configuring_); }

 private:
  mutable std::mutex mutex_;
  std::vector<VoiceHotkey> entries_;
  std::unordered_set<std::uint32_t> held_;
  std::uint64_t generation_ = 0;

  std::mutex configuring_;
};

}  // namespace zelk::hotkeys
