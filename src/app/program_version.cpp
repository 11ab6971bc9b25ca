// The version this program reports: in the user agent, to the update server and for --version.
#include "src/app/program_version.h"

namespace zelk {

const char* program_version() { return ZELK_PROGRAM_VERSION; }

}  // namespace zelk
