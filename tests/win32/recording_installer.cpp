// A stand-in installer for the update tests: writes the arguments it was given, as the C
// runtime splits its command line (UTF-8, one per line, after its own path's file name), to
// the file named by ZELK_RECORD, then ends.
#include <windows.h>

#include <cstdio>
#include <fstream>

#include "platform/win32/arguments.h"
#include "src/base/utf8_path.h"

int main() {
  const wchar_t* record = _wgetenv(L"ZELK_RECORD");
  if (record == nullptr) return 2;
  const auto args = zelk::platform::win32::utf8_arguments();
  const std::filesystem::path temporary = std::filesystem::path(record).wstring() + L".part";
  {
    std::ofstream out(temporary, std::ios::binary);
    for (const auto& arg : args) out << arg << '\n';
  }
  // Whole, or not at all, for the test that waits for it.
  return MoveFileExW(temporary.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
