// The program's own icon, icon resource 32512 of its executable, as the window classes take it:
// one picture for each size the system shows a window's icons at, not one scaled to both.
#pragma once

#include <windows.h>

namespace zelk::platform::win32 {

// The number the shell and the window classes find the program's icon by (IDI_APPLICATION's).
inline constexpr WORD kProgramIconId = 32512;

struct ProgramIcons {
  HICON big = nullptr;    // SM_CXICON × SM_CYICON: Alt+Tab, the taskbar
  HICON small = nullptr;  // SM_CXSMICON × SM_CYSMICON: the title bar
};

// The icons of `module`'s icon resource at the system's sizes; null where it has none. They
// are for window classes, which live as long as the process, and are never destroyed.
ProgramIcons program_icons(HINSTANCE module);

}  // namespace zelk::platform::win32
