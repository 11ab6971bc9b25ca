// Turns the key events an X server sends for grabbed keys into press and release reports of
// the registered combinations. Kept apart from the connection so it can be tested without one.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "platform/global_shortcuts.h"

namespace zelk::platform::gtk {

// The core modifier bits of an event's state (Shift, Lock, Control, Mod1–Mod5); the rest are
// pointer buttons.
inline constexpr std::uint16_t kX11ModifierBits = 0x00FF;

struct X11KeyEvent {
  bool press = false;
  std::uint8_t keycode = 0;
  std::uint16_t state = 0;  // modifiers and buttons down at the time
  std::uint32_t time = 0;   // server milliseconds
};

// A combination as grabbed: its keycode and X modifier mask (without the lock modifiers).
struct X11Grab {
  Shortcut shortcut;
  std::uint8_t keycode = 0;
  std::uint16_t modifiers = 0;
};

struct ShortcutReport {
  Shortcut shortcut;
  ShortcutEvent event;
};

// Every subset of `lock_bits`, the empty one first: a combination is grabbed once for each, so
// that it works whatever locks (Caps Lock, Num Lock, Scroll Lock) are on.
std::vector<std::uint16_t> lock_variants(std::uint16_t lock_bits);

class X11KeyReports {
 public:
  // The lock modifiers, which a press may carry or not.
  void set_lock_bits(std::uint16_t lock_bits) { lock_bits_ = lock_bits; }
  void add(const X11Grab& grab);
  void remove(std::uint32_t id);

  // The reports for events in the order the server sent them. A press names the combination
  // of its keycode and modifiers; while that key is held, its presses (auto-repeat) report the
  // same combination again, and its release, whatever modifiers are down by then, ends it.
  std::vector<ShortcutReport> feed(std::span<const X11KeyEvent> events);

 private:
  std::vector<X11Grab> grabs_;
  std::map<std::uint8_t, Shortcut> down_;  // keycode → the combination it was pressed as
  std::uint16_t lock_bits_ = 0;
};

}  // namespace zelk::platform::gtk
