// UTF-8 decoding and White_Space trimming.
#include "platform/common/utf8.h"

#include <cstdint>

namespace zelk::utf8 {

// Turns UTF-8 bytes into scalar values and back, and trims white space from both ends of a text
// with that. decode_front does the strict check; decode_back only finds where the last sequence
// starts and leaves the judgement to it. Nothing keeps state, and the trimmed view points into the
// caller's bytes.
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
  // The lead byte fixes the length but not the range: C0 AF decodes to 0x2F, below the two-byte
  // minimum 0x80, and ED A0 80 decodes to the surrogate 0xD800, so both are refused here.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return Decoded{value, length};
}

std::optional<Decoded> decode_back(std::string_view text) {
  // Step back over continuation bytes to the sequence's first byte.
  std::size_t start = text.size();
  for (int steps = 0; start > 0 && steps < 4; ++steps) {
    --start;
    if ((static_cast<std::uint8_t>(text[start]) & 0xC0) != 0x80) break;
  }
  auto decoded = decode_front(text.substr(start));
  // The sequence must end exactly at the end of the text: for 41 80 the step back stops at 41,
  // which decodes with length 1 of 2 bytes, so the stray 80 gives nothing.
  if (!decoded || start + decoded->length != text.size()) return std::nullopt;
  return decoded;
}

// Does not check `c`, so the caller must pass a scalar value. U+20AC becomes E2 82 AC.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // Ill-formed bytes end the trimming at that side and stay in the result; an emptied text ends it
  // too, as decoding then gives nothing.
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

}  // namespace zelk::utf8
