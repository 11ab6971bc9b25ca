// The command line as the C runtime splits it, from its UTF-16 form.
#include "platform/win32/arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/text.h"

namespace zelk::platform::win32 {

std::vector<std::string> utf8_arguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace zelk::platform::win32
