// The command-line scan.
#include "src/launch/command_line.h"

#include <algorithm>

#include "src/app/texts.h"

namespace zelk {

// Compares whole arguments with the fixed switches and builds the texts for the version and help
// answers. The minimized scan only reports presence, while the request scan picks one outcome by
// position; printing is left to the caller.
bool scan_start_minimized(const std::vector<std::string>& args) {
  // Byte for byte and the whole argument: "--minimized=1" or "--Minimized" do not count.
  return std::ranges::find(args, kMinimizedSwitch) != args.end();
}

CommandLineRequest command_line_request(const std::vector<std::string>& args) {
  // Starting at 1 skips the program path, and an empty list falls through to Start. The arguments'
  // order decides, not the order of these tests: "--help --version" gives Help.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == kVersionSwitch) return CommandLineRequest::Version;
    if (args[i] == kHelpSwitch) return CommandLineRequest::Help;
    if (args[i] == kSelfCheckSwitch) return CommandLineRequest::SelfCheck;
  }
  return CommandLineRequest::Start;
}

std::string version_text(std::string_view executable_name, std::string_view version) {
  std::string text(executable_name);
  text += ' ';
  text += version;
  text += '\n';
  return text;
}

std::string help_text(std::string_view executable_name) {
  std::string text(texts::kUsage);
  text += executable_name;
  text += " [--minimized]\n\n";
  text += "  --minimized  ";
  text += texts::kUsageMinimized;
  text += "\n  --version    ";
  text += texts::kUsageVersion;
  text += "\n  --help       ";
  text += texts::kUsageHelp;
  text += "\n  --self-check ";
  text += texts::kUsageSelfCheck;
  text += '\n';
  return text;
}

}  // namespace zelk
