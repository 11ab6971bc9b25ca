// The entry point of the program module (zelk-desktop-ui.so), and the version the program
// reports there: the loading executable's, so that one module serves every executable built
// with it.
#include <string>

#include "platform/launcher.h"

namespace zelk {

namespace {
// Set by the entry point, before anything reads the settings.
std::string loaded_version;
}  // namespace

// The program's version (declared in src/app/program_version.h).
const char* program_version();
const char* program_version() { return loaded_version.c_str(); }

}  // namespace zelk

// Looked up by its name, `kProgramEntry`, when the executable loads the module.
extern "C" __attribute__((visibility("default"))) int zelk_program_run(zelk::platform::ProgramStart* start);
extern "C" int zelk_program_run(zelk::platform::ProgramStart* start) {
  zelk::loaded_version = start->version;
  return zelk::platform::run_program(*start);
}
