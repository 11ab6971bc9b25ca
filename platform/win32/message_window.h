// A message-only window: no screen presence, a window procedure to receive what is posted to it
// (hand-overs, hot keys), its owner passed as the creation parameter.
#pragma once

#include <windows.h>

namespace zelk::platform::win32 {

// Registers `class_name` with `procedure` (a second registration fails harmlessly) and creates
// the window, `owner` as its creation parameter; null when it cannot be made.
HWND create_message_window(const wchar_t* class_name, WNDPROC procedure, void* owner);

}  // namespace zelk::platform::win32
