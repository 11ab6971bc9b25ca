// The program's own version, linked in from src/app/program_version.cpp (see CMakeLists.txt).
#pragma once

namespace zelk {

// A semantic version such as "0.2.3".
const char* program_version();

}  // namespace zelk
