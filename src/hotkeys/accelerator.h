// Accelerator texts for the voice hotkeys: the one parse into a key combination, and the rules a
// text must follow before any facility sees it.
#pragma once

#include <optional>
#include <string_view>

#include "platform/global_shortcuts.h"

namespace zelk::hotkeys {

// "Ctrl+Shift+KeyM" → Ctrl and Shift, code "KeyM"; "F13" → no modifiers, code "F13". Every "+"
// splits; the parts before the last are modifier words (Ctrl, Alt, Shift, each at most once, in
// any order), the last is the key's W3C `code`. Nothing when a word is none of those, repeats,
// or the key is missing. Whether the key exists is for the facility to say.
std::optional<platform::KeyCombination> parse_accelerator(std::string_view text);

// The text's combination when a voice hotkey may use it: at most 40 bytes, a key of the three
// classes a voice hotkey may use, and none of the combinations the system keeps for itself.
std::optional<platform::KeyCombination> check_accelerator(std::string_view text);

}  // namespace zelk::hotkeys
