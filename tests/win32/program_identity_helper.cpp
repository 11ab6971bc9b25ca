// Prints what the shell reads from the executable given as its argument (see
// program_identity.h), one fact a line, for the release test:
//   icon 16 bitmap … icon 256 png
//   file-version 0.2.3.0, product-version 0.2.3.0, translation 041204b0
//   ProductName=ZELK, and the version information's other strings
// Exit code 0; 1 with the reason on the error stream when it cannot be read.
#include <windows.h>

#include <cstdio>

#include "platform/win32/arguments.h"
#include "platform/win32/text.h"
#include "tests/win32/program_identity.h"

int main() {
  const auto args = zelk::platform::win32::utf8_arguments();
  if (args.size() != 2) {
    std::fputs("usage: zelk_win32_program_identity PROGRAM\n", stderr);
    return 2;
  }
  const auto identity = zelk::tests::win32::read_program_identity(zelk::platform::win32::path_from_text(args[1]));
  if (!identity) {
    std::fprintf(stderr, "%s\n", identity.error().message.c_str());
    return 1;
  }
  for (const auto& picture : identity->icons) std::printf("icon %d %s\n", picture.size, picture.png ? "png" : "bitmap");
  std::printf("file-version %s\nproduct-version %s\ntranslation %s\n", identity->file_version.c_str(),
              identity->product_version.c_str(), identity->translation.c_str());
  for (const auto& [key, value] : identity->strings) std::printf("%s=%s\n", key.c_str(), value.c_str());
  return 0;
}
