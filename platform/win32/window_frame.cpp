// The monitor's work area and the window's frame, read from the window manager.
#include "platform/win32/window_frame.h"

#include <algorithm>

namespace zelk::platform::win32 {

std::optional<MonitorRect> monitor_work_area(HWND window) {
  if (window == nullptr) return std::nullopt;
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  const RECT& r = info.rcWork;
  return MonitorRect{r.left, r.top, static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
                     static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))};
}

FrameExtents window_frame_extents(HWND window) {
  if (window == nullptr || !IsWindowVisible(window)) return {};
  RECT outer{}, client{};
  if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) return {};
  POINT origin{0, 0};
  if (!ClientToScreen(window, &origin)) return {};
  auto part = [](LONG value) { return static_cast<std::uint32_t>(std::max<LONG>(0, value)); };
  return FrameExtents{part(origin.x - outer.left), part(outer.right - (origin.x + client.right)),
                      part(origin.y - outer.top), part(outer.bottom - (origin.y + client.bottom))};
}

}  // namespace zelk::platform::win32
