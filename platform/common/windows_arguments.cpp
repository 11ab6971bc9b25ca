// The quoting of Windows command-line arguments.
#include "platform/common/windows_arguments.h"

namespace zelk::platform {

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

}  // namespace zelk::platform
