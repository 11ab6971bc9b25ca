// The command-line scan.
#include "src/lib/command_line.h"

#include <algorithm>

namespace zelk {

bool scan_start_minimized(const std::vector<std::string>& args) {
  // Byte for byte and the whole argument: "--minimized=1" or "--Minimized" do not count.
  return std::ranges::find(args, kMinimizedSwitch) != args.end();
}

}  // namespace zelk
