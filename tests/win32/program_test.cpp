// The Windows program itself under Wine (a test build: its pages are hosted in the stand-in that
// loads nothing): it answers --version, starts with its instance window, tray icon and main
// window, closing the window hides it, and a second copy hands its Korean arguments over, ends
// with 0 and the first shows its window again; its tray menu, opened as the taskbar opens it,
// turns launch at sign-in on and off in the registry and ends the program; from the keyboard,
// the tray icon brings the window back and opens its menu at the icon.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/text.h"
#include "platform/win32/launch_at_login.h"
#include "src/base/utf8_path.h"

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

// The registry entries launch at sign-in writes, as they were before a test: put back at its
// end, whatever it did. The per-user startup-approval key is made (Explorer makes it on a real
// machine) and removed again if it was not there.
class SignInEntries {
 public:
  struct Entry {
    HKEY root;
    std::wstring key;
  };
  SignInEntries() {
    for (const Entry& entry : entries()) {
      saved_.push_back(read(entry));
      RegDeleteKeyValueW(entry.root, entry.key.c_str(), kName);
    }
    // The topmost key that is missing, so that all that was made can go again.
    for (const wchar_t* key : {kExplorerApproved, kApproved}) {
      if (!exists(HKEY_CURRENT_USER, key)) {
        made_key_ = key;
        break;
      }
    }
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kApproved, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    if (key != nullptr) RegCloseKey(key);
  }
  ~SignInEntries() {
    allow_machine_writes();
    std::size_t i = 0;
    for (const Entry& entry : entries()) {
      RegDeleteKeyValueW(entry.root, entry.key.c_str(), kName);
      if (const auto& value = saved_[i++]) {
        RegSetKeyValueW(entry.root, entry.key.c_str(), kName, value->first, value->second.data(),
                        static_cast<DWORD>(value->second.size()));
      }
    }
    if (!made_key_.empty()) RegDeleteTreeW(HKEY_CURRENT_USER, made_key_.c_str());
  }
  SignInEntries(const SignInEntries&) = delete;
  SignInEntries& operator=(const SignInEntries&) = delete;

  // The value's type and bytes, if it is there.
  static std::optional<std::pair<DWORD, std::vector<BYTE>>> read(const Entry& entry) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegGetValueW(entry.root, entry.key.c_str(), kName, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) != ERROR_SUCCESS)
      return std::nullopt;
    std::vector<BYTE> data(size);
    if (RegGetValueW(entry.root, entry.key.c_str(), kName, RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size) != ERROR_SUCCESS)
      return std::nullopt;
    data.resize(size);
    return std::pair{type, data};
  }
  static std::optional<std::wstring> text(HKEY root) {
    auto value = read({root, kRun});
    if (!value || value->first != REG_SZ) return std::nullopt;
    return std::wstring(reinterpret_cast<const wchar_t*>(value->second.data()), value->second.size() / 2 - 1);
  }

  // The machine-wide run key refuses to be written, as it does for an ordinary user; until
  // allow_machine_writes().
  bool refuse_machine_writes() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRun, 0, READ_CONTROL | WRITE_DAC | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
      return false;
    DWORD size = 0;
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    machine_security_.resize(size);
    if (size == 0 || RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, machine_security_.data(), &size) != ERROR_SUCCESS) {
      machine_security_.clear();
      RegCloseKey(key);
      return false;
    }
    // Everyone may read the key and change its permissions, nobody may write to it.
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    std::vector<BYTE> acl_bytes(256);
    auto* acl = reinterpret_cast<PACL>(acl_bytes.data());
    InitializeAcl(acl, static_cast<DWORD>(acl_bytes.size()), ACL_REVISION);
    AddAccessDeniedAce(acl, ACL_REVISION, KEY_SET_VALUE | KEY_CREATE_SUB_KEY, everyone);
    AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ | WRITE_DAC, everyone);
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    const bool set = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor) == ERROR_SUCCESS;
    FreeSid(everyone);
    RegCloseKey(key);
    return set;
  }
  void allow_machine_writes() {
    if (machine_security_.empty()) return;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRun, 0, WRITE_DAC | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
      RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, machine_security_.data());
      RegCloseKey(key);
    }
    machine_security_.clear();
  }

  static constexpr wchar_t kName[] = L"ZELK";
  static constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  static constexpr wchar_t kExplorerApproved[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved";
  static constexpr wchar_t kApproved[] =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
  static bool exists(HKEY root, const wchar_t* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

 private:
  static std::vector<Entry> entries() {
    return {{HKEY_LOCAL_MACHINE, kRun}, {HKEY_CURRENT_USER, kRun}, {HKEY_LOCAL_MACHINE, kApproved},
            {HKEY_CURRENT_USER, kApproved}};
  }
  std::vector<std::optional<std::pair<DWORD, std::vector<BYTE>>>> saved_;
  std::wstring made_key_;
  std::vector<BYTE> machine_security_;
};

// A window of `process` with the class `class_name`, once there is one.
HWND window_of(HANDLE process, const wchar_t* class_name, bool visible_only = false) {
  struct Search {
    DWORD pid;
    const wchar_t* class_name;
    bool visible_only;
    HWND found;
  } search{GetProcessId(process), class_name, visible_only, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        wchar_t name[64];
        if (pid != s.pid || GetClassNameW(window, name, 64) == 0 || std::wstring(name) != s.class_name) return TRUE;
        if (s.visible_only && !IsWindowVisible(window)) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// What the taskbar sends when the user right-clicks the tray icon (version 4: the event in the
// low word, the icon's number in the high word), and the popup menu that opens on it.
constexpr UINT kTrayCallback = WM_APP + 20;
constexpr UINT kTrayIconId = 1;
constexpr wchar_t kMenuClass[] = L"#32768";

HWND open_tray_menu(HANDLE process, HWND tray) {
  for (UINT event : {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU})
    PostMessageW(tray, kTrayCallback, MAKEWPARAM(200, 200), MAKELPARAM(event, kTrayIconId));
  HWND menu = nullptr;
  eventually([&] { return (menu = window_of(process, kMenuClass, true)) != nullptr; }, 10s);
  return menu;
}

// Picks the menu's entry `steps` down from the top with the keyboard, as a user would.
void choose(HWND menu, int steps) {
  for (int i = 0; i < steps; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
}

// Ends the program if a test stops before it has ended it.
struct EndsAtExit {
  HANDLE process;
  ~EndsAtExit() {
    if (process != nullptr && !wait_exit(process, 0ms)) {
      TerminateProcess(process, 9);
      wait_exit(process, 10s);
    }
  }
};

TEST(Program, TheTrayEntryTurnsLaunchAtSignInOnAndOff) {
  SignInEntries entries;
  Started run = start({});
  ASSERT_TRUE(run.process);
  EndsAtExit ends{run.process.get()};
  HWND tray = nullptr;
  ASSERT_TRUE(eventually([&] { return (tray = window_of(run.process.get(), L"ZELK-tray")) != nullptr; }, 30s))
      << "no tray icon";
  const std::wstring command = widen(windows_command_line(utf8_from_path(program()), {"--minimized"}));
  constexpr int kSignIn = 2;  // the second entry
  const SignInEntries::Entry user_approval{HKEY_CURRENT_USER, SignInEntries::kApproved};
  const std::vector<BYTE> approved = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

  // Wine gives no process less than full rights (no UAC): the entry goes machine-wide, and its
  // approval too where the machine has the approval key (a new prefix has none).
  const bool machine_approval_key = SignInEntries::exists(HKEY_LOCAL_MACHINE, SignInEntries::kApproved);
  HWND menu = open_tray_menu(run.process.get(), tray);
  ASSERT_NE(menu, nullptr) << "the menu did not open";
  choose(menu, kSignIn);
  EXPECT_TRUE(eventually([&] { return SignInEntries::text(HKEY_LOCAL_MACHINE).has_value(); }, 10s));
  EXPECT_EQ(SignInEntries::text(HKEY_LOCAL_MACHINE).value_or(L"<none>"), command);
  EXPECT_FALSE(SignInEntries::text(HKEY_CURRENT_USER));
  const auto machine_approval = SignInEntries::read({HKEY_LOCAL_MACHINE, SignInEntries::kApproved});
  if (machine_approval_key) {
    EXPECT_EQ(machine_approval.value_or(std::pair<DWORD, std::vector<BYTE>>{}).second, approved);
  } else {
    EXPECT_FALSE(machine_approval) << "the approval key was made";
  }

  menu = open_tray_menu(run.process.get(), tray);
  ASSERT_NE(menu, nullptr);
  choose(menu, kSignIn);
  EXPECT_TRUE(eventually([&] { return !SignInEntries::text(HKEY_LOCAL_MACHINE); }, 10s)) << "still registered";

  // An ordinary user: the machine-wide key refuses, the entry goes under the user, approved.
  ASSERT_TRUE(entries.refuse_machine_writes());
  menu = open_tray_menu(run.process.get(), tray);
  ASSERT_NE(menu, nullptr);
  choose(menu, kSignIn);
  EXPECT_TRUE(eventually([&] { return SignInEntries::text(HKEY_CURRENT_USER).has_value(); }, 10s));
  EXPECT_EQ(SignInEntries::text(HKEY_CURRENT_USER).value_or(L"<none>"), command);
  EXPECT_FALSE(SignInEntries::text(HKEY_LOCAL_MACHINE));
  const auto approval = SignInEntries::read(user_approval);
  ASSERT_TRUE(approval);
  EXPECT_EQ(approval->first, DWORD{REG_BINARY});
  EXPECT_EQ(approval->second, approved);

  menu = open_tray_menu(run.process.get(), tray);
  ASSERT_NE(menu, nullptr);
  choose(menu, kSignIn);
  EXPECT_TRUE(eventually([&] { return !SignInEntries::text(HKEY_CURRENT_USER); }, 10s)) << "still registered";
  // Turning it off leaves the approval as it is.
  EXPECT_TRUE(SignInEntries::read(user_approval));

  // The last entry ends the program with 0.
  menu = open_tray_menu(run.process.get(), tray);
  ASSERT_NE(menu, nullptr);
  PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(wait_exit(run.process.get(), 20s), std::optional<DWORD>(0));
}

TEST(Program, TheTrayIconWorksFromTheKeyboard) {
  Started run = start({});
  ASSERT_TRUE(run.process);
  EndsAtExit ends{run.process.get()};
  HWND main = nullptr;
  HWND tray = nullptr;
  ASSERT_TRUE(eventually([&] { return (main = window_of(run.process.get(), L"ZELK-main", true)) != nullptr; }, 30s))
      << "the main window never appeared";
  ASSERT_TRUE(eventually([&] { return (tray = window_of(run.process.get(), L"ZELK-tray")) != nullptr; }, 10s))
      << "no tray icon";

  // Enter or Space on the icon (NIN_KEYSELECT), or the shell's selection of it (NIN_SELECT),
  // brings the hidden window back.
  for (const UINT event : {UINT{NIN_SELECT}, UINT{NIN_KEYSELECT}}) {
    SCOPED_TRACE(event);
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(main) == 0; }, 10s)) << "the window did not hide";
    PostMessageW(tray, kTrayCallback, MAKEWPARAM(1200, 790), MAKELPARAM(event, kTrayIconId));
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(main) != 0; }, 10s)) << "the window did not come back";
  }

  // The context key or Shift+F10 on the icon: the menu stands at the icon's anchor, which the
  // shell gives, not at the pointer, which is elsewhere.
  ASSERT_TRUE(SetCursorPos(1100, 60));
  const POINT anchors[] = {{300, 500}, {640, 420}};
  for (const POINT& anchor : anchors) {
    SCOPED_TRACE(std::to_string(anchor.x) + "," + std::to_string(anchor.y));
    PostMessageW(tray, kTrayCallback, MAKEWPARAM(anchor.x, anchor.y), MAKELPARAM(WM_CONTEXTMENU, kTrayIconId));
    HWND menu = nullptr;
    ASSERT_TRUE(eventually([&] { return (menu = window_of(run.process.get(), kMenuClass, true)) != nullptr; }, 10s))
        << "the menu did not open";
    RECT at{};
    ASSERT_TRUE(GetWindowRect(menu, &at));
    // Its lower left corner at the anchor (bottom-aligned: the taskbar is below).
    EXPECT_EQ(at.left, anchor.x);
    EXPECT_EQ(at.bottom, anchor.y);
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(eventually([&] { return window_of(run.process.get(), kMenuClass, true) == nullptr; }, 10s))
        << "Escape did not close the menu";
  }
  EXPECT_FALSE(wait_exit(run.process.get(), 0ms));  // nothing was chosen
}

}  // namespace
}  // namespace zelk::platform::win32
