// A test helper that waits for a top-level window of a class and title (an empty class: any),
// prints the texts of its child controls (a dialog's message, its buttons), and then presses a
// button of it or, with --gone, waits for no such window instead.
//   wait_window CLASS TITLE SECONDS [--press ok|cancel|retry|yes|no | --gone]
// Exit code 0: found (and pressed) or gone; 1: not within SECONDS; 2: wrong arguments.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/arguments.h"
#include "platform/win32/text.h"

namespace {

using zelk::platform::win32::narrow;
using zelk::platform::win32::widen;

int button_id(const std::string& name) {
  if (name == "ok") return IDOK;
  if (name == "cancel") return IDCANCEL;
  if (name == "retry") return IDRETRY;
  if (name == "yes") return IDYES;
  if (name == "no") return IDNO;
  return 0;
}

// Only what the user sees: a message box is made from a template holding every button, and
// those it does not need are hidden.
BOOL CALLBACK print_text(HWND child, LPARAM) {
  if (!IsWindowVisible(child)) return TRUE;
  wchar_t text[4096];
  const int length = GetWindowTextW(child, text, static_cast<int>(std::size(text)));
  if (length > 0) std::printf("%s\n", narrow(std::wstring_view(text, static_cast<std::size_t>(length))).c_str());
  return TRUE;
}

}  // namespace

int main() {
  const auto args = zelk::platform::win32::utf8_arguments();
  if (args.size() < 4) return 2;
  const std::wstring window_class = widen(args[1]);
  const std::wstring title = widen(args[2]);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(args[3]));
  const bool gone = args.size() > 4 && args[4] == "--gone";
  int press = 0;
  if (args.size() > 5 && args[4] == "--press") {
    press = button_id(args[5]);
    if (press == 0) return 2;
  }
  while (true) {
    HWND window = FindWindowW(window_class.empty() ? nullptr : window_class.c_str(), title.c_str());
    if (gone && window == nullptr) return 0;
    // A dialog to answer is shown once it is made up (its texts set, its unused buttons
    // hidden); a window that is never shown (an instance window) is found as it is.
    if (!gone && window != nullptr && (press == 0 || IsWindowVisible(window))) {
      EnumChildWindows(window, print_text, 0);
      std::fflush(stdout);
      // As a click on the button reports itself to the dialog.
      if (press != 0) {
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, press)));
      }
      return 0;
    }
    if (std::chrono::steady_clock::now() >= limit) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
