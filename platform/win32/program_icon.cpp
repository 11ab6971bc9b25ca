// The program's icon at the system's window-icon sizes.
#include "platform/win32/program_icon.h"

namespace zelk::platform::win32 {

namespace {

HICON load_at(HINSTANCE module, int width_metric, int height_metric) {
  // The entry nearest the size, so a 16 px title bar gets the 16 px picture, not the 256 px one shrunk.
  return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                       GetSystemMetrics(width_metric), GetSystemMetrics(height_metric),
                                       LR_DEFAULTCOLOR));
}

}  // namespace

ProgramIcons program_icons(HINSTANCE module) {
  return {.big = load_at(module, SM_CXICON, SM_CYICON), .small = load_at(module, SM_CXSMICON, SM_CYSMICON)};
}

}  // namespace zelk::platform::win32
