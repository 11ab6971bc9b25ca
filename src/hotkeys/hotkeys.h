// The voice hotkey registry's state: the registered combinations and the ones held down.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace zelk::hotkeys {

enum class VoiceAction : std::uint8_t { Ptt = 0, Mute = 1 };

struct VoiceHotkey {
  VoiceAction mode;
  std::uint32_t modifiers;
  std::uint32_t id;
  std::uint32_t key;
};

class Hotkeys {
 public:
  std::mutex mutex;
  std::vector<VoiceHotkey> entries;
  std::unordered_set<std::uint32_t> held;
};

}  // namespace zelk::hotkeys
