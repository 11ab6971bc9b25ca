// A test helper that holds a file open as a running program holds its executable: no one may
// write, rename or delete it meanwhile. Prints "held" once it holds it, and lets go when the
// release file exists (or after two minutes).
//   hold_file PATH RELEASE_FILE
// Exit code 0: held and let go; 1: the file could not be opened; 2: wrong arguments.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/win32/arguments.h"
#include "platform/win32/text.h"

int main() {
  const auto args = zelk::platform::win32::utf8_arguments();
  if (args.size() < 3) return 2;
  HANDLE file = CreateFileW(zelk::platform::win32::widen(args[1]).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  const std::wstring release = zelk::platform::win32::widen(args[2]);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  CloseHandle(file);
  return 0;
}
