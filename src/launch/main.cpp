// Process entry. The executable answers --version and --help and lets a later copy hand over to
// the first; the first copy loads the program proper (see src/program/program.cpp). The same
// entry serves every backend: the launcher gives the arguments in UTF-8.
#include <string>
#include <vector>

#include "platform/launcher.h"
#include "src/launch/launch.h"

int main(int argc, char** argv) {
  auto launcher = zelk::platform::create_launcher();
  return zelk::launch(*launcher, launcher->arguments(argc, argv));
}
