// One copy per user across real processes: a later copy finds the first copy's window, hands
// its Korean arguments over and ends with 0; without a first copy's window it ends after its
// looks; without a first copy it becomes the first.
#include "platform/win32/single_instance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <random>

#include "platform/win32/text.h"
#include "platform/common/instance_message.h"
#include "platform/win32/launch_at_login.h"
#include "src/base/utf8_path.h"

namespace zelk::platform::win32 {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

std::string unique_id() {
  std::random_device random;
  return "com.pomet.desktop.test" + std::to_string(random());
}

std::filesystem::path helper_path() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / L"zelk_win32_instance_helper.exe";
}

struct Child {
  UniqueHandle process;
  std::string command_line;
};

Child start_helper(const std::vector<std::string>& args) {
  Child child;
  child.command_line = windows_command_line(utf8_from_path(helper_path()), args);
  std::wstring line = widen(child.command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    child.process.reset(info.hProcess);
  }
  return child;
}

// Pumps this thread's messages (the first copy's window lives on it) until the child ends.
std::optional<DWORD> wait_pumping(HANDLE process, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, 50, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process, &code);
      return code;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return std::nullopt;
}

constexpr HandoverPolicy kPolicy{40, 25ms, 10000ms};

TEST(Win32SingleInstance, ALaterCopyHandsItsKoreanArgumentsToTheFirst) {
  const std::string id = unique_id();
  Win32SingleInstance first(id);
  std::vector<IncomingMessage> received;
  auto role = first.acquire("unused", kPolicy, [&](const IncomingMessage& message) { received.push_back(message); });
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, InstanceRole::First);
  // The window a later copy looks for.
  EXPECT_NE(FindWindowW(widen(id + "-sic").c_str(), widen(id + "-siw").c_str()), nullptr);

  const std::vector<std::string> args = {id, "--minimized", "젤크 메신저", "a\"b", "", "C:\\새 폴더\\"};
  Child child = start_helper(args);
  ASSERT_TRUE(child.process) << "cannot start " << child.command_line;
  EXPECT_EQ(wait_pumping(child.process.get(), 30s), std::optional<DWORD>(0));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].kind, kInstanceMessageKind);
  auto message = decode_instance_message(received[0].kind, received[0].bytes);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->cwd, utf8_from_path(std::filesystem::current_path()));
  ASSERT_EQ(message->args.size(), args.size() + 1);
  EXPECT_EQ(path_from_utf8(message->args[0]).filename(), L"zelk_win32_instance_helper.exe");
  EXPECT_EQ(std::vector<std::string>(message->args.begin() + 1, message->args.end()), args);

  // Released, the next copy is the first one.
  first.release();
  child = start_helper({id});
  ASSERT_TRUE(child.process);
  EXPECT_EQ(wait_pumping(child.process.get(), 30s), std::optional<DWORD>(1));
}

// The window reads no kind itself: each reaches the core with its bytes exactly, the setup
// program's request without data (a null pointer, as the setup sends it) as empty bytes.
TEST(Win32SingleInstance, TheWindowHandsEachKindWithItsBytesToTheCore) {
  const std::string id = unique_id();
  Win32SingleInstance first(id);
  std::vector<IncomingMessage> received;
  ASSERT_TRUE(first.acquire("", kPolicy, [&](const IncomingMessage& message) { received.push_back(message); }));
  HWND window = FindWindowW(widen(id + "-sic").c_str(), widen(id + "-siw").c_str());
  ASSERT_NE(window, nullptr);
  auto send = [&](ULONG_PTR kind, std::string bytes) {
    COPYDATASTRUCT data{kind, static_cast<DWORD>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 5000, &answer);
  };
  const std::vector<IncomingMessage> sent = {
      {1542, std::string("C:\\dir|zelk.exe|--minimized\0rest", 33)},
      {kQuitRequestKind, ""},
      {kQuitRequestKind, "C:\\dir"},
      {7, "\xEC\xA0\x9C\0x"s},
  };
  for (const auto& message : sent) EXPECT_NE(send(message.kind, message.bytes), 0);
  ASSERT_EQ(received.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(received[i].kind, sent[i].kind) << i;
    EXPECT_EQ(received[i].bytes, sent[i].bytes) << i;
  }
}

TEST(Win32SingleInstance, WithoutTheFirstCopysWindowALaterCopyEndsAfterItsLooks) {
  const std::string id = unique_id();
  // The mutex alone, as while a first copy is still starting.
  UniqueHandle mutex(CreateMutexW(nullptr, TRUE, widen(id + "-sim").c_str()));
  ASSERT_TRUE(mutex);
  const auto started = std::chrono::steady_clock::now();
  Child child = start_helper({id, "x"});
  ASSERT_TRUE(child.process);
  EXPECT_EQ(wait_pumping(child.process.get(), 30s), std::optional<DWORD>(0));
  // 40 looks 25 ms apart (the start of a process under Wine adds its own time).
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1000ms);
}

}  // namespace
}  // namespace zelk::platform::win32
