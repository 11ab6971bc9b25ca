// Process entry on Windows: the arguments from the UTF-16 command line (main's argv is in the
// ANSI code page), then the program as everywhere.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/arguments.h"
#include "src/lib/app.h"
#include "src/lib/backend_options.h"
#include "src/lib/settings.h"

int main() {
  auto platform = zelk::platform::create_platform(zelk::backend_options(zelk::settings()));
  return zelk::run(platform, zelk::platform::win32::utf8_arguments());
}
