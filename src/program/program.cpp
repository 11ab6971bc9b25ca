// The program proper, as the executable starts it once it knows it is the first copy: builds
// the platform backend and runs the program. On Linux it is in the module zelk-desktop-ui.so
// beside the executable, which brings the toolkit's, the web engine's and the updater's
// libraries with it; on Windows it is linked into the executable.
#include <utility>

#include "platform/launcher.h"
#include "platform/platform.h"
#include "src/app/settings.h"
#include "src/program/backend_options.h"
#include "src/program/run.h"

namespace zelk::platform {

int run_program(ProgramStart& start) {
  auto platform = create_platform(backend_options(settings()));
  if (start.instance) platform.single_instance = std::move(start.instance);
  return run(platform, start.args);
}

}  // namespace zelk::platform
