// The running program lives in a module of its own beside the executable: the executable holds
// only the instance lock, so that a second copy hands over and ends without paying for the
// toolkit's, the web engine's and the updater's libraries. In the module, the desktop
// facilities (GTK, WebKit, the session bus) are built when the shell is initialised.
#pragma once

#include "platform/platform.h"

namespace zelk::platform::gtk {

// The module's file name, looked up next to the executable.
inline constexpr const char* kDesktopModuleFile = "zelk-desktop-ui.so";

// Fills the desktop facilities of `platform` (shell, windows, opener, notifications, tray,
// global shortcuts, dialogs, launcher count). Called once, on the main thread.
void create_desktop_facilities(const BackendOptions& options, Platform& platform);

}  // namespace zelk::platform::gtk
