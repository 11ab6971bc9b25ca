// UTF-8 text to and from the UTF-16 the Win32 API takes, and paths from and to UTF-8 text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zelk::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// A path is UTF-16 on Windows; its narrow form would be the ANSI code page, which loses Korean
// text, so paths are made from and read as text only through these.
std::filesystem::path path_from_text(std::string_view utf8);
std::string text_from_path(const std::filesystem::path& path);

}  // namespace zelk::platform::win32
