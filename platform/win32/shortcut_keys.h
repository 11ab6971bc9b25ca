// Keys named by their W3C `code` (their place on the keyboard) as Windows virtual-key codes for
// the current keyboard layout, and the accelerator texts built from them.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/global_shortcuts.h"

namespace zelk::platform::win32 {

// The virtual key at the place `code` names, with the current layout; 0 for an unknown code.
std::uint32_t virtual_key_of_code(std::string_view code);

// "Ctrl+Shift+KeyM" as a combination: the modifier bits, the virtual key, and an identifier
// (modifiers and key) in the range RegisterHotKey takes from programs.
Result<Shortcut> parse_shortcut(std::string_view accelerator);

// RegisterHotKey's modifier flags for the combination's bits, with MOD_NOREPEAT.
unsigned hotkey_modifiers(std::uint32_t modifiers);

}  // namespace zelk::platform::win32
