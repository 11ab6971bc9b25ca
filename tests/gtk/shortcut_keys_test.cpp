// The physical-key table: each W3C `code` against the kernel's own KEY_* numbers, and the X
// keycodes that follow from them.
#include "platform/gtk/shortcut_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>


namespace zelk::platform::gtk {
namespace {

TEST(ShortcutKeys, CodesAreTheKernelsKeyNumbers) {
  const struct {
    const char* code;
    int key;
  } cases[] = {
      {"KeyA", KEY_A}, {"KeyM", KEY_M}, {"KeyP", KEY_P}, {"KeyQ", KEY_Q}, {"KeyZ", KEY_Z}, {"KeyY", KEY_Y},
      {"KeyL", KEY_L}, {"KeyB", KEY_B},
      {"Digit0", KEY_0}, {"Digit1", KEY_1}, {"Digit9", KEY_9},
      {"F1", KEY_F1}, {"F10", KEY_F10}, {"F11", KEY_F11}, {"F12", KEY_F12}, {"F13", KEY_F13}, {"F24", KEY_F24},
      {"Backquote", KEY_GRAVE}, {"Minus", KEY_MINUS}, {"Equal", KEY_EQUAL}, {"BracketLeft", KEY_LEFTBRACE},
      {"BracketRight", KEY_RIGHTBRACE}, {"Backslash", KEY_BACKSLASH}, {"Semicolon", KEY_SEMICOLON},
      {"Quote", KEY_APOSTROPHE}, {"Comma", KEY_COMMA}, {"Period", KEY_DOT}, {"Slash", KEY_SLASH},
      {"IntlBackslash", KEY_102ND}, {"Space", KEY_SPACE}, {"Enter", KEY_ENTER}, {"Tab", KEY_TAB},
      {"Escape", KEY_ESC}, {"Backspace", KEY_BACKSPACE},
      {"ArrowUp", KEY_UP}, {"ArrowDown", KEY_DOWN}, {"ArrowLeft", KEY_LEFT}, {"ArrowRight", KEY_RIGHT},
      {"Home", KEY_HOME}, {"End", KEY_END}, {"PageUp", KEY_PAGEUP}, {"PageDown", KEY_PAGEDOWN},
      {"Insert", KEY_INSERT}, {"Delete", KEY_DELETE},
      {"Numpad0", KEY_KP0}, {"Numpad1", KEY_KP1}, {"Numpad5", KEY_KP5}, {"Numpad9", KEY_KP9},
      {"NumpadDecimal", KEY_KPDOT}, {"NumpadAdd", KEY_KPPLUS}, {"NumpadSubtract", KEY_KPMINUS},
      {"NumpadMultiply", KEY_KPASTERISK}, {"NumpadDivide", KEY_KPSLASH}, {"NumpadEnter", KEY_KPENTER},
      {"Pause", KEY_PAUSE}, {"PrintScreen", KEY_SYSRQ}, {"ScrollLock", KEY_SCROLLLOCK}, {"CapsLock", KEY_CAPSLOCK},
      {"ContextMenu", KEY_COMPOSE},
  };
  for (const auto& c : cases) EXPECT_EQ(input_code(c.code), c.key) << c.code;

  // Names that are not physical keys of the table.
  for (const char* name : {"", "keyA", "KeyAA", "A", "F0", "F25", "Numpad10", "Win", "MetaLeft", "Ctrl"})
    EXPECT_FALSE(input_code(name)) << name;
}

// Keysyms would mislead here: F13 has no keysym of its own on a US map, and KP_Decimal
// resolves to another keycode than the numpad's key.
TEST(ShortcutKeys, XKeycodesOfThePhysicalKeys) {
  const struct {
    const char* code;
    std::uint32_t keycode;
  } cases[] = {
      {"KeyP", 33}, {"KeyM", 58}, {"KeyZ", 52}, {"Digit1", 10}, {"F9", 75}, {"F12", 96}, {"F13", 191},
      {"F24", 202}, {"NumpadDecimal", 91}, {"Space", 65}, {"ArrowLeft", 113}, {"Pause", 127},
  };
  for (const auto& c : cases) EXPECT_EQ(x11_keycode(*input_code(c.code)), c.keycode) << c.code;
}

}  // namespace
}  // namespace zelk::platform::gtk
