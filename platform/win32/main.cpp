// Process entry on Windows: the arguments from the UTF-16 command line (main's argv is in the
// ANSI code page), then the same start as everywhere (src/launch/launch.h).
#include <string>
#include <vector>

#include "platform/launcher.h"
#include "platform/win32/arguments.h"
#include "src/launch/launch.h"

int main() {
  auto launcher = zelk::platform::create_launcher();
  return zelk::launch(*launcher, zelk::platform::win32::utf8_arguments());
}
