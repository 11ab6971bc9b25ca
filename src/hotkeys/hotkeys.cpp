// The voice hotkey registry's state and its wire names.
#include "src/hotkeys/hotkeys.h"

#include <algorithm>

namespace zelk::hotkeys {

std::string_view wire_name(VoiceAction action) { return action == VoiceAction::Ptt ? "ptt" : "mute"; }

std::string_view wire_name(HotkeyStatus status) {
  switch (status) {
    case HotkeyStatus::Ok:
      return "ok";
    case HotkeyStatus::Taken:
      return "taken";
    case HotkeyStatus::Invalid:
      return "invalid";
    case HotkeyStatus::Off:
      break;
  }
  return "off";
}

// Gives, for example, {"ptt":"ok","mute":"taken"}, with the keys in this fixed order.
std::string VoiceHotkeysResult::to_json() const {
  // The wire names need no escaping.
  std::string json = R"({"ptt":")";
  json += wire_name(ptt);
  json += R"(","mute":")";
  json += wire_name(mute);
  json += R"("})";
  return json;
}

// Hands the entries to the caller and starts a new generation in one locked step, so an add that
// still carries an older number is refused. Clearing the held keys means a key down at this moment
// reports no release later.
Hotkeys::Released Hotkeys::release() {
  std::lock_guard lock(mutex_);
  held_.clear();
  Released out{std::move(entries_), ++generation_};
  entries_.clear();
  return out;
}

bool Hotkeys::add(const VoiceHotkey& entry, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  // A mismatch means release ran after the caller got its number; the entry is not stored and the
  // caller learns it from the false.
  if (generation != generation_) return false;
  entries_.push_back(entry);
  return true;
}

// Turns raw key events into changes: press, press, release yields one true and one false. Ids
// without an entry yield nothing.
std::optional<HotkeyChange> Hotkeys::track(std::uint32_t id, platform::ShortcutState state) {
  std::lock_guard lock(mutex_);
  auto entry = std::find_if(entries_.begin(), entries_.end(),
                            [id](const VoiceHotkey& e) { return e.combination.id == id; });
  if (entry == entries_.end()) return std::nullopt;
  if (state == platform::ShortcutState::Pressed) {
    if (!held_.insert(id).second) return std::nullopt;  // a repeat while held
    return HotkeyChange{entry->mode, true};
  }
  if (held_.erase(id) == 0) return std::nullopt;  // no press seen, or released since
  return HotkeyChange{entry->mode, false};
}

// Returns a copy made under the lock, which later changes do not touch.
std::vector<VoiceHotkey> Hotkeys::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

bool Hotkeys::held(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return held_.contains(id);
}

}  // namespace zelk::hotkeys
