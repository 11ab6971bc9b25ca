// Process entry: builds the platform backend and runs the program.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "src/lib/app.h"
#include "src/lib/backend_options.h"
#include "src/lib/settings.h"

int main(int argc, char** argv) {
  auto platform = zelk::platform::create_platform(zelk::backend_options(zelk::settings()));
  return zelk::run(platform, std::vector<std::string>(argv, argv + argc));
}
