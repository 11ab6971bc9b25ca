// The launcher count on Windows: accepted and not shown anywhere else.
#include "platform/win32/launcher_count.h"

namespace zelk::platform::win32 {

Status Win32LauncherCount::set_count(std::int64_t) { return ok(); }

}  // namespace zelk::platform::win32
