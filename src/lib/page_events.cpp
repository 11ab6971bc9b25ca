// The scripts that raise the program's events inside the page, the path rule that keeps the
// open event on the web application's own origin, and the routine that raises the open event.
#include "src/lib/page_events.h"

#include <cstdint>

#include "src/lib/app.h"
#include "src/lib/window_lifecycle.h"

namespace zelk {

namespace {

constexpr std::size_t kMaxPathBytes = 500;

// One UTF-8 sequence at the front of `text`: the scalar value and its length, or nothing when
// the bytes are not well-formed UTF-8 (overlong forms and surrogates included).
struct Decoded {
  char32_t value;
  std::size_t length;
};

std::optional<Decoded> decode_front(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};

  std::size_t length;
  char32_t value;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return Decoded{value, length};
}

// The last UTF-8 sequence of `text`, found by stepping back over continuation bytes.
std::optional<Decoded> decode_back(std::string_view text) {
  std::size_t start = text.size();
  for (int steps = 0; start > 0 && steps < 4; ++steps) {
    --start;
    if ((static_cast<std::uint8_t>(text[start]) & 0xC0) != 0x80) break;
  }
  auto decoded = decode_front(text.substr(start));
  if (!decoded || start + decoded->length != text.size()) return std::nullopt;
  return decoded;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  while (auto front = decode_front(text)) {
    if (!is_white_space(front->value)) break;
    text.remove_prefix(front->length);
  }
  while (auto back = decode_back(text)) {
    if (!is_white_space(back->value)) break;
    text.remove_suffix(back->length);
  }
  return text;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::optional<std::string> sanitize_app_path(std::string_view text) {
  const std::string_view path = trim_white_space(text);
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path.size() >= 2 && (path[1] == '/' || path[1] == '\\')) return std::nullopt;
  if (path.size() > kMaxPathBytes) return std::nullopt;
  // Bytes that are not UTF-8 are refused too: the path goes into a script's text.
  for (std::string_view rest = path; !rest.empty();) {
    auto c = decode_front(rest);
    if (!c || is_control(c->value)) return std::nullopt;
    rest.remove_prefix(c->length);
  }
  return std::string(path);
}

std::string json_string_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0F]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string open_script(std::string_view path) {
  std::string script(kOpenScriptPrefix);
  script += json_string_literal(path);
  script += ')';
  return script;
}

std::string hotkey_script(std::string_view action, bool down) {
  std::string script = "window.dispatchEvent(new CustomEvent('zelk-desktop-hotkey',{detail:{action:'";
  script += action;
  script += "',down:";
  script += down ? "true" : "false";
  script += "}}))";
  return script;
}

void open_in_page(App& app, const std::string& path) {
  show_main_window(app);
  platform::Window* window = app.platform().windows->find(app.settings().main_label);
  if (!window) return;
  auto sanitized = sanitize_app_path(path);
  if (!sanitized) return;
  window->evaluate_script(open_script(*sanitized));
}

}  // namespace zelk
