// The command line: the start-up switch and the questions a user may ask of the program
// without starting it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelk {

inline constexpr std::string_view kMinimizedSwitch = "--minimized";
inline constexpr std::string_view kVersionSwitch = "--version";
inline constexpr std::string_view kHelpSwitch = "--help";
// The check mode: loads what a start loads, answers the version and ends, touching nothing else
// (no instance, window, display or file). An update runs it on a new program before using it.
inline constexpr std::string_view kSelfCheckSwitch = "--self-check";

// true as soon as one argument (the program path included) is exactly "--minimized".
bool scan_start_minimized(const std::vector<std::string>& args);

// What the command line asks for. `--help`, `--version` and `--self-check` (whole arguments after
// the program path; the first one found wins) are answered at once; everything else starts the
// program, unknown arguments ignored.
enum class CommandLineRequest { Start, Version, Help, SelfCheck };
CommandLineRequest command_line_request(const std::vector<std::string>& args);

// The answers, each ending in a line feed.
std::string version_text(std::string_view executable_name, std::string_view version);
std::string help_text(std::string_view executable_name);

}  // namespace zelk
