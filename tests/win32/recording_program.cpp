// Stands in for the program in the setup program's tests: writes the arguments it was started
// with, one per line in UTF-8, to the file named by ZELK_RECORDING_FILE.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/win32/text.h"

int main() {
  wchar_t path[MAX_PATH];
  if (GetEnvironmentVariableW(L"ZELK_RECORDING_FILE", path, MAX_PATH) == 0) return 2;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string text;
  for (int i = 1; i < count; ++i) text += zelk::platform::win32::narrow(argv[i]) + "\n";
  LocalFree(argv);
  FILE* file = _wfopen(path, L"wb");
  if (file == nullptr) return 3;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return 0;
}
