// The command-line scan.
#include "src/launch/command_line.h"

#include <algorithm>

#include "src/app/texts.h"

namespace zelk {

bool scan_start_minimized(const std::vector<std::string>& args) {
  // Byte for byte and the whole argument: "--minimized=1" or "--Minimized" do not count.
  return std::ranges::find(args, kMinimizedSwitch) != args.end();
}

CommandLineRequest command_line_request(const std::vector<std::string>& args) {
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

void append_windows_argument(std::string& out, std::string_view argument, std::string_view quote_when) {
  // A double quote is always quoted: left bare, the C runtime would take it as the start of a
  // quoted part and drop it ("a\"b" would come back as "ab").
  if (!argument.empty() && argument.find_first_of(quote_when) == std::string_view::npos &&
      argument.find('"') == std::string_view::npos) {
    out += argument;
    return;
  }
  out.push_back('"');
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there they are doubled and the quote escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
}

}  // namespace zelk
