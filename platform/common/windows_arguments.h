// The quoting of one argument on a Windows command line, as the C runtime splits it back. Pure
// text, no Windows header: the core's installer command lines and the Windows backend's run
// value both use it, and it is tested everywhere.
#pragma once

#include <string>
#include <string_view>

namespace zelk::platform {

// Appends `argument` to a Windows command line: as it is, unless it is empty or holds a double
// quote or one of the characters of `quote_when`; then in double quotes, each double quote inside written as \" with
// the backslashes before it doubled, and the backslashes before the closing quote doubled, so
// that the C runtime splits it back into the same argument.
void append_windows_argument(std::string& out, std::string_view argument, std::string_view quote_when);

}  // namespace zelk::platform
