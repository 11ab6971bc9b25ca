// The physical key table: W3C `code` → Linux input event code → key name on a US layout.
#include "platform/gtk/shortcut_keys.h"

namespace zelk::platform::gtk {

namespace {

struct KeyRow {
  std::string_view code;      // W3C UI Events KeyboardEvent code
  std::uint16_t input;        // linux/input-event-codes.h KEY_*
  std::string_view key_name;  // the key's name in the shortcuts format (an XKB keysym name)
};

constexpr KeyRow kKeys[] = {
    {"KeyQ", 16, "q"}, {"KeyW", 17, "w"}, {"KeyE", 18, "e"}, {"KeyR", 19, "r"}, {"KeyT", 20, "t"},
    {"KeyY", 21, "y"}, {"KeyU", 22, "u"}, {"KeyI", 23, "i"}, {"KeyO", 24, "o"}, {"KeyP", 25, "p"},
    {"KeyA", 30, "a"}, {"KeyS", 31, "s"}, {"KeyD", 32, "d"}, {"KeyF", 33, "f"}, {"KeyG", 34, "g"},
    {"KeyH", 35, "h"}, {"KeyJ", 36, "j"}, {"KeyK", 37, "k"}, {"KeyL", 38, "l"}, {"KeyZ", 44, "z"},
    {"KeyX", 45, "x"}, {"KeyC", 46, "c"}, {"KeyV", 47, "v"}, {"KeyB", 48, "b"}, {"KeyN", 49, "n"},
    {"KeyM", 50, "m"},
    {"Digit1", 2, "1"}, {"Digit2", 3, "2"}, {"Digit3", 4, "3"}, {"Digit4", 5, "4"}, {"Digit5", 6, "5"},
    {"Digit6", 7, "6"}, {"Digit7", 8, "7"}, {"Digit8", 9, "8"}, {"Digit9", 10, "9"}, {"Digit0", 11, "0"},
    {"F1", 59, "F1"}, {"F2", 60, "F2"}, {"F3", 61, "F3"}, {"F4", 62, "F4"}, {"F5", 63, "F5"},
    {"F6", 64, "F6"}, {"F7", 65, "F7"}, {"F8", 66, "F8"}, {"F9", 67, "F9"}, {"F10", 68, "F10"},
    {"F11", 87, "F11"}, {"F12", 88, "F12"}, {"F13", 183, "F13"}, {"F14", 184, "F14"}, {"F15", 185, "F15"},
    {"F16", 186, "F16"}, {"F17", 187, "F17"}, {"F18", 188, "F18"}, {"F19", 189, "F19"}, {"F20", 190, "F20"},
    {"F21", 191, "F21"}, {"F22", 192, "F22"}, {"F23", 193, "F23"}, {"F24", 194, "F24"},
    {"Backquote", 41, "grave"}, {"Minus", 12, "minus"}, {"Equal", 13, "equal"},
    {"BracketLeft", 26, "bracketleft"}, {"BracketRight", 27, "bracketright"}, {"Backslash", 43, "backslash"},
    {"Semicolon", 39, "semicolon"}, {"Quote", 40, "apostrophe"}, {"Comma", 51, "comma"},
    {"Period", 52, "period"}, {"Slash", 53, "slash"}, {"IntlBackslash", 86, "less"},
    {"Space", 57, "space"}, {"Enter", 28, "Return"}, {"Tab", 15, "Tab"}, {"Escape", 1, "Escape"},
    {"Backspace", 14, "BackSpace"},
    {"ArrowUp", 103, "Up"}, {"ArrowDown", 108, "Down"}, {"ArrowLeft", 105, "Left"}, {"ArrowRight", 106, "Right"},
    {"Home", 102, "Home"}, {"End", 107, "End"}, {"PageUp", 104, "Page_Up"}, {"PageDown", 109, "Page_Down"},
    {"Insert", 110, "Insert"}, {"Delete", 111, "Delete"},
    {"Numpad7", 71, "KP_7"}, {"Numpad8", 72, "KP_8"}, {"Numpad9", 73, "KP_9"}, {"Numpad4", 75, "KP_4"},
    {"Numpad5", 76, "KP_5"}, {"Numpad6", 77, "KP_6"}, {"Numpad1", 79, "KP_1"}, {"Numpad2", 80, "KP_2"},
    {"Numpad3", 81, "KP_3"}, {"Numpad0", 82, "KP_0"}, {"NumpadDecimal", 83, "KP_Decimal"},
    {"NumpadAdd", 78, "KP_Add"}, {"NumpadSubtract", 74, "KP_Subtract"}, {"NumpadMultiply", 55, "KP_Multiply"},
    {"NumpadDivide", 98, "KP_Divide"}, {"NumpadEnter", 96, "KP_Enter"},
    {"Pause", 119, "Pause"}, {"PrintScreen", 99, "Print"}, {"ScrollLock", 70, "Scroll_Lock"},
    {"CapsLock", 58, "Caps_Lock"}, {"ContextMenu", 127, "Menu"},
};

const KeyRow* row_of_code(std::string_view code) {
  for (const KeyRow& row : kKeys)
    if (row.code == code) return &row;
  return nullptr;
}

const KeyRow* row_of_input(std::uint32_t input) {
  for (const KeyRow& row : kKeys)
    if (row.input == input) return &row;
  return nullptr;
}

}  // namespace

std::optional<std::uint16_t> input_code(std::string_view code) {
  if (const KeyRow* row = row_of_code(code)) return row->input;
  return std::nullopt;
}

std::string portal_trigger(const Shortcut& shortcut) {
  std::string trigger;
  if (shortcut.modifiers & kShortcutCtrl) trigger += "CTRL+";
  if (shortcut.modifiers & kShortcutAlt) trigger += "ALT+";
  if (shortcut.modifiers & kShortcutShift) trigger += "SHIFT+";
  if (const KeyRow* row = row_of_input(shortcut.key)) trigger += row->key_name;
  return trigger;
}

}  // namespace zelk::platform::gtk
