// System-wide key combinations: turn a parsed combination into the facility's own, register and
// unregister combinations, and hear about presses and releases of the registered ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.h"

namespace zelk::platform {

// Modifier bits of a combination, the same on every backend.
inline constexpr std::uint32_t kShortcutShift = 1u << 0;
inline constexpr std::uint32_t kShortcutCtrl = 1u << 1;
inline constexpr std::uint32_t kShortcutAlt = 1u << 2;
inline constexpr std::uint32_t kShortcutModifiers = kShortcutShift | kShortcutCtrl | kShortcutAlt;

// A key combination as the core parsed it: the modifier bits and the W3C `code` of the key
// ("KeyM", "F13"), which names its place on the keyboard whatever the layout.
struct KeyCombination {
  std::uint32_t modifiers = 0;
  std::string code;
  bool operator==(const KeyCombination&) const = default;
};

// A combination as the facility knows it: its modifiers, an identifier the facility derives
// from the modifiers and the key, and the key in the facility's own numbering.
struct Shortcut {
  std::uint32_t modifiers = 0;
  std::uint32_t id = 0;
  std::uint32_t key = 0;
  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { Pressed, Released };

struct ShortcutEvent {
  std::uint32_t id = 0;
  ShortcutState state = ShortcutState::Pressed;
};

// What a combination is for, for desktops that show the user an application's shortcuts.
struct ShortcutPurpose {
  std::string name;         // stable across runs ("ptt")
  std::string description;  // shown to the user
};

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const Shortcut&, const ShortcutEvent&)>;
  using Done = std::function<void(Status)>;

  virtual ~GlobalShortcuts() = default;

  // The facility's combination for `combination`; an error for a key this machine does not have
  // (or modifier bits not named above). Callable from any thread.
  virtual Result<Shortcut> shortcut_for(const KeyCombination& combination) const = 0;

  // Main thread only. `done` runs on the main thread, at most once, with the outcome: before
  // this returns, or later when the desktop first asks the user. A refusal (another program
  // holds the combination, the user declined) is an error.
  virtual void register_shortcut(const Shortcut& shortcut, const ShortcutPurpose& purpose, Done done) = 0;

  // Main thread only.
  virtual Status unregister_shortcut(const Shortcut& shortcut) = 0;

  // The one handler for every registered combination: called on the main thread, one report
  // at a time, in the order the presses and releases happened. Held keys may repeat presses.
  virtual void set_handler(Handler handler) = 0;
};

}  // namespace zelk::platform
