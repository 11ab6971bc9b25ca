// The launcher count on Windows, which has none to give: the count is already on the taskbar
// button as the overlay dot and its description (see main_window.h), so setting it does nothing.
#pragma once

#include <cstdint>

#include "platform/launcher_count.h"

namespace zelk::platform::win32 {

// The taskbar offers a number on the button only to packaged applications (badge notifications
// need a package identity); what ITaskbarList3 offers is the overlay, which the core sets with
// the counted text as its description.
class Win32LauncherCount final : public LauncherCount {
 public:
  Status set_count(std::int64_t count) override;
};

}  // namespace zelk::platform::win32
