// The accelerator parse (the split at "+" and the modifier words) and the check: length, the
// three classes of keys a voice hotkey may use, and the combinations refused for each set of
// modifiers because the system or every text field already gives them a meaning.
#include "src/hotkeys/accelerator.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zelk::hotkeys {

namespace {

constexpr std::size_t kMaxBytes = 40;

enum class KeyClass { Character, Function, Other };

struct Key {
  KeyClass kind;
  unsigned function_number = 0;  // 1 to 24 for function keys
};

constexpr std::array<std::string_view, 16> kCharacterNames = {
    "Space",        "Backquote", "Minus",         "Equal",         "BracketLeft",
    "BracketRight", "Backslash", "Semicolon",     "Quote",         "Comma",
    "Period",       "Slash",     "NumpadAdd",     "NumpadSubtract", "NumpadMultiply",
    "NumpadDivide"};

constexpr std::array<std::string_view, 11> kOtherNames = {
    "Insert", "Delete", "Home", "End", "PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
    "Pause"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool one_char_after(std::string_view name, std::string_view prefix, char low, char high) {
  return name.size() == prefix.size() + 1 && name.starts_with(prefix) && name.back() >= low && name.back() <= high;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<Key> classify(std::string_view name) {
  if (one_char_after(name, "Key", 'A', 'Z') || one_char_after(name, "Digit", '0', '9') ||
      one_char_after(name, "Numpad", '0', '9') || name == "NumpadDecimal" || listed(kCharacterNames, name))
    return Key{KeyClass::Character};
  if (listed(kOtherNames, name)) return Key{KeyClass::Other};
  // "F" and decimal digits whose value is 1 to 24; the value counts, not how it is written.
  if (name.size() >= 2 && name.front() == 'F') {
    unsigned value = 0;
    for (char c : name.substr(1)) {
      if (!is_digit(c)) return std::nullopt;
      value = std::min(value * 10 + static_cast<unsigned>(c - '0'), 1000u);
    }
    if (value >= 1 && value <= 24) return Key{KeyClass::Function, value};
  }
  return std::nullopt;
}

bool refused(std::uint32_t modifiers, std::string_view name, const Key& key) {
  const struct {
    bool ctrl, alt, shift;
  } m{(modifiers & platform::kShortcutCtrl) != 0, (modifiers & platform::kShortcutAlt) != 0,
      (modifiers & platform::kShortcutShift) != 0};
  if (!m.ctrl && !m.alt && !m.shift) return key.kind != KeyClass::Function || key.function_number == 12;
  if (m.shift && !m.ctrl && !m.alt) return key.kind == KeyClass::Character;
  if (m.alt && !m.ctrl && !m.shift) return name == "Space" || (key.kind == KeyClass::Function && key.function_number == 4);
  if (m.ctrl && m.alt) return name == "Delete";
  if (m.ctrl && !m.shift)
    return name == "KeyA" || name == "KeyC" || name == "KeyV" || name == "KeyX" || name == "KeyY" || name == "KeyZ";
  return false;  // Ctrl+Shift, Alt+Shift
}

}  // namespace

std::optional<platform::KeyCombination> parse_accelerator(std::string_view text) {
  // Every "+" splits, so "Ctrl++KeyM" has an empty modifier and "Ctrl+" an empty key.
  platform::KeyCombination combination;
  for (;;) {
    const std::size_t plus = text.find('+');
    if (plus == std::string_view::npos) break;
    const std::string_view word = text.substr(0, plus);
    const std::uint32_t bit = word == "Ctrl"    ? platform::kShortcutCtrl
                              : word == "Alt"   ? platform::kShortcutAlt
                              : word == "Shift" ? platform::kShortcutShift
                                                : 0;
    if (bit == 0 || (combination.modifiers & bit) != 0) return std::nullopt;
    combination.modifiers |= bit;
    text.remove_prefix(plus + 1);
  }
  if (text.empty()) return std::nullopt;
  combination.code = std::string(text);
  return combination;
}

std::optional<platform::KeyCombination> check_accelerator(std::string_view text) {
  if (text.empty() || text.size() > kMaxBytes) return std::nullopt;
  auto combination = parse_accelerator(text);
  if (!combination) return std::nullopt;
  const auto key = classify(combination->code);
  if (!key || refused(combination->modifiers, combination->code, *key)) return std::nullopt;
  return combination;
}

}  // namespace zelk::hotkeys
