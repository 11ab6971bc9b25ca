// Windows without screen presence, each with a window procedure to receive what is sent or
// posted to it, its owner passed as the creation parameter.
#pragma once

#include <windows.h>

namespace zelk::platform::win32 {

// Registers `class_name` with `procedure` (a second registration fails harmlessly) and creates
// a message-only window (hand-overs, hot keys), `owner` as its creation parameter; null when it
// cannot be made.
HWND create_message_window(const wchar_t* class_name, WNDPROC procedure, void* owner);

// The same as a top-level window that is never shown: it hears what the system sends to every
// top-level window (the session's end), which message-only windows do not.
HWND create_hidden_window(const wchar_t* class_name, WNDPROC procedure, void* owner);

}  // namespace zelk::platform::win32
