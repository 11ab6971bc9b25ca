// The running program lives in a module of its own beside the executable: the executable holds
// only the instance lock, so that a second copy hands over and ends without paying for the
// toolkit's, the web engine's and the updater's libraries. In the module, the shell makes the
// desktop facilities (GTK, WebKit, the session bus) when it is initialised.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace zelk::platform::gtk {

// The module's file name, looked up next to the executable.
inline constexpr const char* kDesktopModuleFile = "zelk-desktop-ui.so";

// The shell, whose init() makes the desktop facilities (windows, opener, notifications, tray,
// global shortcuts, dialogs, launcher count). Constructed on the main thread.
std::unique_ptr<Shell> create_shell(const BackendOptions& options);

}  // namespace zelk::platform::gtk
