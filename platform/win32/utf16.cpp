// UTF-8 and UTF-16 conversions by the encodings' rules.
#include "platform/win32/utf16.h"

#include <cstddef>
#include <cstdint>

#include "platform/common/utf8.h"

namespace zelk::platform::win32 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string out;
  while (!text.empty()) {
    char32_t c = kReplacement;
    if (auto decoded = utf8::decode_front(text)) {
      c = decoded->value;
      text.remove_prefix(decoded->length);
    } else {
      text.remove_prefix(1);
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::optional<std::string> utf8_from_utf16(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) return std::nullopt;
      utf8::append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      utf8::append(out, u);
    }
  }
  return out;
}

}  // namespace zelk::platform::win32
