// The system's text for a Win32 error code, in UTF-8.
#pragma once

#include <string>

namespace zelk::platform::win32 {

std::string error_text(unsigned long code);

}  // namespace zelk::platform::win32
