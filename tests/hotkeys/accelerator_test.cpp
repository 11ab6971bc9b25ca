// The accelerator parse into modifiers and key code, and the check as one table: the split at
// "+", the modifier words, the key classes and the refusals per set of modifiers, and the length
// limit.
#include "src/hotkeys/accelerator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelk::hotkeys {
namespace {

struct Case {
  std::string text;
  bool accepted;
};

TEST(CheckAccelerator, Table) {
  const std::vector<Case> cases = {
      // No modifier: function keys only, and not F12.
      {"F13", true}, {"F1", true}, {"F11", true}, {"F24", true}, {"F12", false}, {"F25", false}, {"F0", false},
      {"KeyA", false}, {"Space", false}, {"ArrowUp", false}, {"Delete", false}, {"Pause", false},
      // The function-key class is by value: "F" and decimal digits from 1 to 24.
      {"F012", false}, {"F09", true}, {"Ctrl+F99999999999999999999", false}, {"F", false}, {"F1a", false},
      // Shift alone: no character keys.
      {"Shift+KeyA", false}, {"Shift+Digit1", false}, {"Shift+Space", false}, {"Shift+Numpad5", false},
      {"Shift+NumpadDecimal", false}, {"Shift+Slash", false}, {"Shift+F5", true}, {"Shift+ArrowUp", true},
      {"Shift+F12", true}, {"Shift+Pause", true},
      // Alt alone: not Space, not F4.
      {"Alt+Space", false}, {"Alt+F4", false}, {"Alt+F5", true}, {"Alt+KeyM", true}, {"Alt+Shift+Space", true},
      // Ctrl and Alt, with or without Shift: not Delete.
      {"Ctrl+Alt+Delete", false}, {"Ctrl+Alt+Shift+Delete", false}, {"Alt+Ctrl+Delete", false},
      {"Ctrl+Shift+Delete", true}, {"Ctrl+Alt+KeyM", true}, {"Ctrl+Alt+Insert", true},
      // Ctrl alone: not the editing letters.
      {"Ctrl+KeyA", false}, {"Ctrl+KeyC", false}, {"Ctrl+KeyV", false}, {"Ctrl+KeyX", false}, {"Ctrl+KeyY", false},
      {"Ctrl+KeyZ", false}, {"Ctrl+KeyM", true}, {"Ctrl+Shift+KeyC", true}, {"Ctrl+Delete", true},
      {"Ctrl+Digit0", true}, {"Ctrl+Backquote", true},
      // Ctrl+Shift and Alt+Shift refuse nothing.
      {"Ctrl+Shift+KeyP", true}, {"Alt+Shift+KeyA", true}, {"Shift+Ctrl+KeyM", true},
      // The modifier words: exact, case-sensitive, once each.
      {"ctrl+KeyM", false}, {"CTRL+KeyM", false}, {"Ctrl+Ctrl+KeyM", false}, {"Control+KeyM", false},
      {"Win+KeyM", false}, {"Meta+KeyM", false}, {" Ctrl+KeyM", false}, {"Ctrl +KeyM", false},
      // Every "+" splits, empty parts kept.
      {"Ctrl+", false}, {"Ctrl++KeyM", false}, {"+F13", false}, {"+", false}, {"Ctrl+Shift+", false},
      // Keys outside the three classes.
      {"Ctrl+Enter", false}, {"Ctrl+Escape", false}, {"Ctrl+Tab", false}, {"Ctrl+Backspace", false},
      {"Ctrl+KeyMM", false}, {"Ctrl+Keym", false}, {"Ctrl+Digit10", false}, {"Ctrl+MetaLeft", false},
      {"Ctrl+AudioVolumeMute", false}, {"Ctrl+IntlBackslash", false}, {"Ctrl+NumpadEnter", false},
      {"Ctrl+Numpad0", true}, {"Ctrl+NumpadDivide", true}, {"Ctrl+Quote", true}, {"Ctrl+PageDown", true},
      // Length: 1 to 40 bytes.
      {"", false},
      {"Ctrl+Alt+Shift+" + std::string(21, 'x'), false},   // 36 bytes, bad key: the rules still apply
      {"Ctrl+Alt+Shift+F000000000000000000000001", true},  // exactly 40 bytes
      {"Ctrl+Alt+Shift+F0000000000000000000000001", false},  // 41 bytes
      {"Ctrl+Shift+KeyM\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    const auto checked = check_accelerator(c.text);
    EXPECT_EQ(checked.has_value(), c.accepted) << "'" << c.text << "'";
    // What the check lets through is the parse's combination.
    if (checked) {
      EXPECT_EQ(checked, parse_accelerator(c.text)) << "'" << c.text << "'";
    }
  }
}

// The parse alone judges only the words: which keys exist is the facility's matter.
TEST(ParseAccelerator, ModifiersAndCode) {
  constexpr std::uint32_t kCtrl = platform::kShortcutCtrl, kAlt = platform::kShortcutAlt,
                          kShift = platform::kShortcutShift;
  const struct {
    const char* text;
    std::optional<platform::KeyCombination> parsed;
  } cases[] = {
      {"Ctrl+Shift+KeyP", platform::KeyCombination{kCtrl | kShift, "KeyP"}},
      {"Shift+Ctrl+KeyP", platform::KeyCombination{kCtrl | kShift, "KeyP"}},
      {"Alt+Shift+Ctrl+KeyZ", platform::KeyCombination{kCtrl | kAlt | kShift, "KeyZ"}},
      {"Alt+Numpad7", platform::KeyCombination{kAlt, "Numpad7"}},
      {"F9", platform::KeyCombination{0, "F9"}},
      {"Ctrl+Enter", platform::KeyCombination{kCtrl, "Enter"}},
      {"Ctrl+P", platform::KeyCombination{kCtrl, "P"}},
      {"Ctrl+Shift", platform::KeyCombination{kCtrl, "Shift"}},
      {"Ctrl+F99999999999999999999999999999999999999", platform::KeyCombination{kCtrl, "F99999999999999999999999999999999999999"}},
      {"ctrl+KeyP", std::nullopt}, {"Ctrl+Ctrl+KeyP", std::nullopt}, {"Shift+Ctrl+Shift+KeyP", std::nullopt},
      {"Super+KeyP", std::nullopt}, {"Meta+KeyA", std::nullopt}, {"Ctrl+", std::nullopt},
      {"Ctrl++KeyP", std::nullopt}, {"+F13", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_accelerator(c.text), c.parsed) << "'" << c.text << "'";
}

}  // namespace
}  // namespace zelk::hotkeys
