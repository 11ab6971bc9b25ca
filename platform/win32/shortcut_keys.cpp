// The W3C code table. Character keys are found by their scan code, so that the same place on
// the keyboard is meant whatever the layout (KeyZ is the key a German layout labels Y); other
// keys have virtual-key codes of their own.
#include "platform/win32/shortcut_keys.h"

#include <windows.h>

namespace zelk::platform::win32 {

namespace {

struct KeyRow {
  std::string_view code;
  unsigned scan;  // set 1 scan code of a character key; 0 for a key with a fixed virtual key
  unsigned vk;    // the fixed virtual key, or the US layout's as a fall-back for character keys
};

constexpr KeyRow kKeys[] = {
    {"KeyQ", 0x10, 'Q'}, {"KeyW", 0x11, 'W'}, {"KeyE", 0x12, 'E'}, {"KeyR", 0x13, 'R'}, {"KeyT", 0x14, 'T'},
    {"KeyY", 0x15, 'Y'}, {"KeyU", 0x16, 'U'}, {"KeyI", 0x17, 'I'}, {"KeyO", 0x18, 'O'}, {"KeyP", 0x19, 'P'},
    {"KeyA", 0x1E, 'A'}, {"KeyS", 0x1F, 'S'}, {"KeyD", 0x20, 'D'}, {"KeyF", 0x21, 'F'}, {"KeyG", 0x22, 'G'},
    {"KeyH", 0x23, 'H'}, {"KeyJ", 0x24, 'J'}, {"KeyK", 0x25, 'K'}, {"KeyL", 0x26, 'L'}, {"KeyZ", 0x2C, 'Z'},
    {"KeyX", 0x2D, 'X'}, {"KeyC", 0x2E, 'C'}, {"KeyV", 0x2F, 'V'}, {"KeyB", 0x30, 'B'}, {"KeyN", 0x31, 'N'},
    {"KeyM", 0x32, 'M'},
    {"Digit1", 0x02, '1'}, {"Digit2", 0x03, '2'}, {"Digit3", 0x04, '3'}, {"Digit4", 0x05, '4'},
    {"Digit5", 0x06, '5'}, {"Digit6", 0x07, '6'}, {"Digit7", 0x08, '7'}, {"Digit8", 0x09, '8'},
    {"Digit9", 0x0A, '9'}, {"Digit0", 0x0B, '0'},
    {"Backquote", 0x29, VK_OEM_3}, {"Minus", 0x0C, VK_OEM_MINUS}, {"Equal", 0x0D, VK_OEM_PLUS},
    {"BracketLeft", 0x1A, VK_OEM_4}, {"BracketRight", 0x1B, VK_OEM_6}, {"Backslash", 0x2B, VK_OEM_5},
    {"Semicolon", 0x27, VK_OEM_1}, {"Quote", 0x28, VK_OEM_7}, {"Comma", 0x33, VK_OEM_COMMA},
    {"Period", 0x34, VK_OEM_PERIOD}, {"Slash", 0x35, VK_OEM_2}, {"IntlBackslash", 0x56, VK_OEM_102},
    {"Space", 0, VK_SPACE},
    {"F1", 0, VK_F1}, {"F2", 0, VK_F2}, {"F3", 0, VK_F3}, {"F4", 0, VK_F4}, {"F5", 0, VK_F5}, {"F6", 0, VK_F6},
    {"F7", 0, VK_F7}, {"F8", 0, VK_F8}, {"F9", 0, VK_F9}, {"F10", 0, VK_F10}, {"F11", 0, VK_F11},
    {"F12", 0, VK_F12}, {"F13", 0, VK_F13}, {"F14", 0, VK_F14}, {"F15", 0, VK_F15}, {"F16", 0, VK_F16},
    {"F17", 0, VK_F17}, {"F18", 0, VK_F18}, {"F19", 0, VK_F19}, {"F20", 0, VK_F20}, {"F21", 0, VK_F21},
    {"F22", 0, VK_F22}, {"F23", 0, VK_F23}, {"F24", 0, VK_F24},
    {"Insert", 0, VK_INSERT}, {"Delete", 0, VK_DELETE}, {"Home", 0, VK_HOME}, {"End", 0, VK_END},
    {"PageUp", 0, VK_PRIOR}, {"PageDown", 0, VK_NEXT},
    {"ArrowUp", 0, VK_UP}, {"ArrowDown", 0, VK_DOWN}, {"ArrowLeft", 0, VK_LEFT}, {"ArrowRight", 0, VK_RIGHT},
    {"Pause", 0, VK_PAUSE},
    {"Numpad0", 0, VK_NUMPAD0}, {"Numpad1", 0, VK_NUMPAD1}, {"Numpad2", 0, VK_NUMPAD2}, {"Numpad3", 0, VK_NUMPAD3},
    {"Numpad4", 0, VK_NUMPAD4}, {"Numpad5", 0, VK_NUMPAD5}, {"Numpad6", 0, VK_NUMPAD6}, {"Numpad7", 0, VK_NUMPAD7},
    {"Numpad8", 0, VK_NUMPAD8}, {"Numpad9", 0, VK_NUMPAD9},
    {"NumpadAdd", 0, VK_ADD}, {"NumpadSubtract", 0, VK_SUBTRACT}, {"NumpadMultiply", 0, VK_MULTIPLY},
    {"NumpadDivide", 0, VK_DIVIDE}, {"NumpadDecimal", 0, VK_DECIMAL},
};

}  // namespace

std::uint32_t virtual_key_of_code(std::string_view code) {
  for (const KeyRow& row : kKeys) {
    if (row.code != code) continue;
    if (row.scan == 0) return row.vk;
    const UINT vk = MapVirtualKeyW(row.scan, MAPVK_VSC_TO_VK);
    return vk != 0 ? vk : row.vk;
  }
  return 0;
}

unsigned hotkey_modifiers(std::uint32_t modifiers) {
  unsigned flags = MOD_NOREPEAT;
  if (modifiers & kShortcutCtrl) flags |= MOD_CONTROL;
  if (modifiers & kShortcutAlt) flags |= MOD_ALT;
  if (modifiers & kShortcutShift) flags |= MOD_SHIFT;
  return flags;
}

}  // namespace zelk::platform::win32
