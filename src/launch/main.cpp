// Process entry. The executable answers --version and --help and lets a later copy hand over to
// the first; the first copy loads the program proper (see src/program/program.cpp).
#include <string>
#include <vector>

#include "platform/launcher.h"
#include "src/launch/launch.h"

int main(int argc, char** argv) {
  auto launcher = zelk::platform::create_launcher();
  return zelk::launch(*launcher, std::vector<std::string>(argv, argv + argc));
}
