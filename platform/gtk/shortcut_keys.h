// Keys as the Linux desktop numbers them: a W3C `code` names a physical key, which is a Linux
// input event code (KEY_*) whatever the keyboard layout; X servers number it that plus 8, and
// the desktop portal wants its trigger written with key names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/global_shortcuts.h"

namespace zelk::platform::gtk {

// The input event code of a W3C `code` ("KeyQ" → 16), or nothing for a name not in the table.
std::optional<std::uint16_t> input_code(std::string_view code);

// The X keycode of an input event code, as every evdev-based server (Xorg, Xwayland) numbers it.
constexpr std::uint32_t x11_keycode(std::uint32_t input_code) { return input_code + 8; }

// The trigger in the freedesktop shortcuts format, modifiers first: "CTRL+SHIFT+p", "F9".
std::string portal_trigger(const Shortcut& shortcut);

}  // namespace zelk::platform::gtk
