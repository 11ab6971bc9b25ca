// UTF-8 to UTF-16 and back as pure functions, without the system's converter: for the
// Windows backend's logic that builds and runs on every platform (the registry's text values).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk::platform::win32 {

// Each byte that does not start a well-formed sequence (overlong forms and surrogates
// included) becomes one U+FFFD.
std::u16string utf16_from_utf8(std::string_view utf8);

// Nothing when `utf16` holds a surrogate without its partner.
std::optional<std::string> utf8_from_utf16(std::u16string_view utf16);

}  // namespace zelk::platform::win32
