// The command-line scan: the only switch the program has.
#pragma once

#include <string>
#include <vector>

namespace zelk {

inline constexpr std::string_view kMinimizedSwitch = "--minimized";

// true as soon as one argument (the program path included) is exactly "--minimized".
bool scan_start_minimized(const std::vector<std::string>& args);

}  // namespace zelk
