// UTF-8 text to and from the UTF-16 the Win32 API takes.
#pragma once

#include <string>
#include <string_view>

namespace zelk::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace zelk::platform::win32
