// The command line: the start-up switch, and the two questions a user may ask of the program
// without starting it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelk {

inline constexpr std::string_view kMinimizedSwitch = "--minimized";
inline constexpr std::string_view kVersionSwitch = "--version";
inline constexpr std::string_view kHelpSwitch = "--help";

// true as soon as one argument (the program path included) is exactly "--minimized".
bool scan_start_minimized(const std::vector<std::string>& args);

// What the command line asks for. `--help` and `--version` (whole arguments after the program
// path; the first one found wins) are answered at once; everything else starts the program,
// unknown arguments ignored.
enum class CommandLineRequest { Start, Version, Help };
CommandLineRequest command_line_request(const std::vector<std::string>& args);

// The answers, each ending in a line feed.
std::string version_text(std::string_view executable_name, std::string_view version);
std::string help_text(std::string_view executable_name);

}  // namespace zelk
