// The rules an accelerator text for a voice hotkey must follow before any facility sees it.
#pragma once

#include <string_view>

namespace zelk::hotkeys {

// "Ctrl+Shift+KeyM", "F13": modifiers Ctrl, Alt, Shift (each at most once, in any order) and
// one key named by its W3C `code`, minus the combinations the system keeps for itself.
bool check_accelerator(std::string_view text);

}  // namespace zelk::hotkeys
