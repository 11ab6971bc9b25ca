// Paths from UTF-8 text and back. The program's strings hold UTF-8, which std::filesystem
// takes as the system's narrow encoding (on Windows an ANSI code page: Korean text would become
// a mangled name) unless it is told that the text is UTF-8. Every path built from text, and
// every path turned into text, goes through these two.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zelk {

std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_from_path(const std::filesystem::path& path);

}  // namespace zelk
