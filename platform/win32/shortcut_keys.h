// Keys named by their W3C `code` (their place on the keyboard) as Windows virtual-key codes for
// the current keyboard layout, and the combinations' modifiers as RegisterHotKey takes them.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/global_shortcuts.h"

namespace zelk::platform::win32 {

// The virtual key at the place `code` names, with the current layout; 0 for an unknown code.
std::uint32_t virtual_key_of_code(std::string_view code);

// RegisterHotKey's modifier flags for the combination's bits, with MOD_NOREPEAT.
unsigned hotkey_modifiers(std::uint32_t modifiers);

}  // namespace zelk::platform::win32
