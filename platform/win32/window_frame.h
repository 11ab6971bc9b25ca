// What the screen leaves a window: the work area of its monitor (without the taskbar) and the
// frame around its client area, in physical pixels.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/main_window.h"

namespace zelk::platform::win32 {

// The work area of the monitor the window is on (or nearest to); nothing without a window.
std::optional<MonitorRect> monitor_work_area(HWND window);

// The frame around the client area; zero for a window that has none or is not on screen.
FrameExtents window_frame_extents(HWND window);

}  // namespace zelk::platform::win32
