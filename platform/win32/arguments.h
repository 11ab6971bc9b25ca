// The process's command-line arguments in UTF-8 (main's argv is in the ANSI code page on
// Windows, which loses Korean text).
#pragma once

#include <string>
#include <vector>

namespace zelk::platform::win32 {

std::vector<std::string> utf8_arguments();

}  // namespace zelk::platform::win32
