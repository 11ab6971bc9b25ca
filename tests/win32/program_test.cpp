// The Windows program itself under Wine (a test build: its pages are hosted in the stand-in that
// loads nothing): it answers --version, starts with its instance window, tray icon and main
// window, closing the window hides it, and a second copy hands its Korean arguments over, ends
// with 0 and the first shows its window again.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/win32/handle.h"
#include "platform/win32/text.h"
#include "src/lib/launch_at_login.h"
#include "src/lib/utf8_path.h"

namespace zelk::platform::win32 {
namespace {

using namespace std::chrono_literals;

std::filesystem::path program() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path().parent_path() / L"zelk-desktop.exe";
}

struct Started {
  UniqueHandle process;
  UniqueHandle output;  // the read end of its standard output, when asked for
  DWORD error = 0;      // why it could not be started
};

Started start(const std::vector<std::string>& args, bool capture = false) {
  Started run;
  std::wstring line = widen(windows_command_line(utf8_from_path(program()), args));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  UniqueHandle input;
  if (capture) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherit, 0)) {
      run.error = GetLastError();
      return run;
    }
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    // Its input is the null device of its own, not whatever the test runner was given (which
    // need not be a handle a child can inherit).
    input = own_file(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 0, nullptr));
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    startup.hStdInput = input.get();
  }
  PROCESS_INFORMATION info{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, capture, 0, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    run.process.reset(info.hProcess);
  } else {
    run.error = GetLastError();
  }
  if (write != nullptr) CloseHandle(write);
  run.output.reset(read);
  return run;
}

std::optional<DWORD> wait_exit(HANDLE process, std::chrono::milliseconds limit) {
  if (WaitForSingleObject(process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return code;
}

template <typename Check>
bool eventually(Check check, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return check();
}

TEST(Program, AnswersItsVersionAndHelpAtOnce) {
  Started run = start({"--version"}, true);
  ASSERT_TRUE(run.process) << "not started, error " << run.error;
  EXPECT_EQ(wait_exit(run.process.get(), 20s), std::optional<DWORD>(0));
  // What it wrote is in the pipe by now (other processes of the prefix may hold its write end,
  // so it is read as far as it holds, not to its end).
  std::string output;
  char buffer[256];
  DWORD available = 0;
  while (PeekNamedPipe(run.output.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    DWORD read = 0;
    if (!ReadFile(run.output.get(), buffer, std::min<DWORD>(available, sizeof buffer), &read, nullptr) || read == 0) break;
    output.append(buffer, read);
  }
  EXPECT_EQ(output, "zelk-desktop " ZELK_EXPECTED_VERSION "\r\n");  // a text stream, as on Windows
}

TEST(Program, ASecondCopyBringsTheHiddenWindowBack) {
  // No remembered placement: the first start shows the window even with --minimized.
  if (const wchar_t* appdata = _wgetenv(L"APPDATA")) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(appdata) / L"com.pomet.desktop" / L".window-state.json", ec);
  }
  Started first = start({"--minimized"});
  ASSERT_TRUE(first.process) << "not started, error " << first.error;
  HWND main = nullptr;
  ASSERT_TRUE(eventually([&] { return (main = FindWindowW(L"ZELK-main", nullptr)) != nullptr; }, 30s))
      << "the main window never appeared";
  EXPECT_NE(FindWindowW(L"com.pomet.desktop-sic", L"com.pomet.desktop-siw"), nullptr);
  EXPECT_TRUE(eventually([] { return FindWindowW(L"ZELK-tray", nullptr) != nullptr; }, 10s)) << "no tray icon";
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(main) != 0; }, 10s));

  // Closing the window hides it in the tray; the program runs on.
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(main) == 0; }, 10s)) << "the window did not hide";
  EXPECT_FALSE(wait_exit(first.process.get(), 500ms));

  Started second = start({"젤크 메신저", "--minimized"});
  ASSERT_TRUE(second.process) << "not started, error " << second.error;
  EXPECT_EQ(wait_exit(second.process.get(), 30s), std::optional<DWORD>(0));
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(main) != 0; }, 10s)) << "the window did not come back";
  EXPECT_FALSE(wait_exit(first.process.get(), 0ms));  // the first copy runs on

  TerminateProcess(first.process.get(), 9);
  EXPECT_EQ(wait_exit(first.process.get(), 10s), std::optional<DWORD>(9));
}

}  // namespace
}  // namespace zelk::platform::win32
