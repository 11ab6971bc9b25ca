// The desktop part of the Linux backend (GTK, WebKit, the session bus) lives in a module of its
// own that only the first copy of the program loads: a second copy hands over and ends without
// paying for the toolkit's and the web engine's libraries.
#pragma once

#include "platform/platform.h"

namespace zelk::platform::gtk {

// The module's file name, looked up next to the executable.
inline constexpr const char* kDesktopModuleFile = "zelk-desktop-ui.so";
// Its one entry point: fills the desktop facilities of `platform` (shell, windows, opener,
// notifications, tray, global shortcuts, dialogs, launcher count). Called once, on the main thread.
inline constexpr const char* kDesktopModuleEntry = "zelk_desktop_ui_create";
using DesktopModuleEntry = void (*)(const BackendOptions* options, Platform* platform);

// What the entry point does; linked directly into tests.
void create_desktop_facilities(const BackendOptions& options, Platform& platform);

}  // namespace zelk::platform::gtk
