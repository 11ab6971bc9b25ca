// Reading UTF-8 one scalar value at a time, and Unicode's White_Space property: what the text
// rules for paths and notifications are built on, and the Windows backend's UTF-16 text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::utf8 {

struct Decoded {
  char32_t value;
  std::size_t length;  // bytes
};

// The sequence at the front of `text`, or nothing when the bytes there are not well-formed
// UTF-8 (overlong forms and surrogates included).
std::optional<Decoded> decode_front(std::string_view text);

// The last sequence of `text`, or nothing when it is not well-formed.
std::optional<Decoded> decode_back(std::string_view text);

void append(std::string& out, char32_t value);

bool is_white_space(char32_t c);

// Without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace zelk::utf8
