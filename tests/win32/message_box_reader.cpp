// Waits for a message box of another program (a dialog window of the system's dialog class
// with the text control message boxes have), prints its title and its text in UTF-8 and
// presses its OK button, for tests of what a user is shown:
//   zelk_win32_message_box_reader [SECONDS [TITLE]]
// looks for up to SECONDS (default 30) for a box, only one titled TITLE when given. Prints
// "title: {title}", then "text:" and the text's lines. Exit code 0: a box was read and
// answered; 1: none came in time.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "platform/win32/arguments.h"
#include "platform/win32/text.h"

namespace {

using zelk::platform::win32::narrow;

// The text control's number in the boxes of MessageBox.
constexpr int kMessageBoxText = 0xFFFF;

struct Search {
  std::optional<std::wstring> title;
  HWND found = nullptr;
};

std::wstring text_of(HWND window) {
  // Another process's window: the text comes by message, with a limit on the wait.
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                           5000, &copied))
    return {};
  text.resize(copied);
  return text;
}

BOOL CALLBACK look(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t class_name[16] = {};
  GetClassNameW(window, class_name, 16);
  if (std::wstring(class_name) != L"#32770" || !IsWindowVisible(window) || GetDlgItem(window, kMessageBoxText) == nullptr)
    return TRUE;
  if (search->title) {
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    if (*search->title != title) return TRUE;
  }
  search->found = window;
  return FALSE;
}

}  // namespace

int main() {
  const auto args = zelk::platform::win32::utf8_arguments();
  const int seconds = args.size() > 1 ? std::stoi(args[1]) : 30;
  Search search;
  if (args.size() > 2) search.title = zelk::platform::win32::widen(args[2]);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (search.found == nullptr && std::chrono::steady_clock::now() < until) {
    EnumWindows(look, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (search.found == nullptr) {
    std::fputs("no message box appeared\n", stderr);
    return 1;
  }
  wchar_t title[512] = {};
  GetWindowTextW(search.found, title, 512);
  const std::string text = narrow(text_of(GetDlgItem(search.found, kMessageBoxText)));
  std::printf("title: %s\ntext:\n%s\n", narrow(title).c_str(), text.c_str());
  std::fflush(stdout);
  PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(search.found, IDOK)));
  return 0;
}
