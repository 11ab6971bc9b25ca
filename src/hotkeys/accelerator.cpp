// The accelerator check: length, the split at "+", the modifier words, the three classes of
// keys a voice hotkey may use, and the combinations refused for each set of modifiers because
// the system or every text field already gives them a meaning.
#include "src/hotkeys/accelerator.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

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

struct Modifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

bool refused(const Modifiers& m, std::string_view name, const Key& key) {
  if (!m.ctrl && !m.alt && !m.shift) return key.kind != KeyClass::Function || key.function_number == 12;
  if (m.shift && !m.ctrl && !m.alt) return key.kind == KeyClass::Character;
  if (m.alt && !m.ctrl && !m.shift) return name == "Space" || (key.kind == KeyClass::Function && key.function_number == 4);
  if (m.ctrl && m.alt) return name == "Delete";
  if (m.ctrl && !m.shift)
    return name == "KeyA" || name == "KeyC" || name == "KeyV" || name == "KeyX" || name == "KeyY" || name == "KeyZ";
  return false;  // Ctrl+Shift, Alt+Shift
}

}  // namespace

bool check_accelerator(std::string_view text) {
  if (text.empty() || text.size() > kMaxBytes) return false;

  // Every "+" splits, so "Ctrl++KeyM" has an empty modifier and "Ctrl+" an empty key.
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  const std::string_view key_name = parts.back();
  parts.pop_back();

  Modifiers m;
  for (std::string_view part : parts) {
    bool* flag = part == "Ctrl" ? &m.ctrl : part == "Alt" ? &m.alt : part == "Shift" ? &m.shift : nullptr;
    if (flag == nullptr || *flag) return false;
    *flag = true;
  }

  const auto key = classify(key_name);
  return key && !refused(m, key_name, *key);
}

}  // namespace zelk::hotkeys
