// The session tests' hands on the running program from outside it, as the user and the system
// reach it: `place X Y W H` moves and sizes its main window and prints where it is then (outer
// left and top, inner width and height); `session-goes-on` and `session-ends` ask each of its
// top-level windows whether the session may end, as Windows does, then tell them that it does
// not, or that it does (a sign-out; the process is left to end by itself); `open-menu`
// opens its tray menu as the context key does and returns once the menu is on the screen.
// Exit code 0: done; 1: no main window (or no menu); 2: bad arguments; 3: a window would hold
// the session up.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

HWND find_main_window() {
  for (int i = 0; i < 300; ++i) {
    if (HWND window = FindWindowW(L"ZELK-main", nullptr); window != nullptr && IsWindowVisible(window)) return window;
    Sleep(100);
  }
  return nullptr;
}

std::vector<HWND> top_level_windows_of(DWORD process) {
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{process, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s.process) s.found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int place(HWND window, int x, int y, int width, int height) {
  if (!SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE)) return 1;
  RECT outer{}, inner{};
  // The window manager has its say on where the window lands: what is printed is where it is.
  for (int i = 0; i < 50; ++i) {
    GetWindowRect(window, &outer);
    if (outer.left == x && outer.top == y) break;
    Sleep(100);
  }
  GetClientRect(window, &inner);
  std::printf("%ld %ld %ld %ld\n", outer.left, outer.top, inner.right, inner.bottom);
  return 0;
}

HWND window_of(DWORD process, const wchar_t* class_name) {
  for (HWND window : top_level_windows_of(process)) {
    wchar_t name[64];
    if (GetClassNameW(window, name, 64) != 0 && std::wstring(name) == class_name) return window;
  }
  return nullptr;
}

int open_menu(HWND main) {
  constexpr UINT kTrayCallback = WM_APP + 20;
  constexpr UINT kTrayIconId = 1;
  DWORD process = 0;
  GetWindowThreadProcessId(main, &process);
  HWND tray = window_of(process, L"ZELK-tray");
  if (tray == nullptr) return 1;
  PostMessageW(tray, kTrayCallback, MAKEWPARAM(400, 300), MAKELPARAM(WM_CONTEXTMENU, kTrayIconId));
  for (int i = 0; i < 100; ++i) {
    HWND menu = window_of(process, L"#32768");
    if (menu != nullptr && IsWindowVisible(menu)) return 0;
    Sleep(100);
  }
  return 1;
}

int tell_session_end(HWND main, bool ends) {
  DWORD process = 0;
  GetWindowThreadProcessId(main, &process);
  const std::vector<HWND> windows = top_level_windows_of(process);
  bool refused = false;
  for (HWND window : windows) {
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer) && answer == FALSE)
      refused = true;
  }
  // A window that has gone meanwhile (its program ended) is no failure.
  for (HWND window : windows)
    SendMessageTimeoutW(window, WM_ENDSESSION, ends ? TRUE : FALSE, ends ? ENDSESSION_LOGOFF : 0, SMTO_ABORTIFHUNG,
                        5000, nullptr);
  return refused ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  HWND main = find_main_window();
  if (main == nullptr) return 1;
  if (command == "place" && argc == 6)
    return place(main, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  if (command == "session-goes-on" && argc == 2) return tell_session_end(main, false);
  if (command == "session-ends" && argc == 2) return tell_session_end(main, true);
  if (command == "open-menu" && argc == 2) return open_menu(main);
  return 2;
}
