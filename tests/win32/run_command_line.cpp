// A test helper that starts its one argument as a whole command line, exactly as written (a
// setup program's "/D=" must end it unquoted, blanks and all, which no quoting launcher gives),
// waits for it and ends with its exit code.
//   run_command_line "PROGRAM PARAMETERS..."
// Exit code: the program's; 255 when it could not be started or the arguments are wrong.
#include <windows.h>

#include <string>

#include "platform/win32/arguments.h"
#include "platform/win32/text.h"

int main() {
  const auto args = zelk::platform::win32::utf8_arguments();
  if (args.size() != 2) return 255;
  std::wstring line = zelk::platform::win32::widen(args[1]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return 255;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
