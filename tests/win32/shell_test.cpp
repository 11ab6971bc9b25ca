// The message loop: work handed over from other threads runs on the main thread in order, a
// wait for the main thread returns its result, exit() from anywhere ends the loop with its code,
// and the end of the session runs what follows the loop before the system hears the answer.
#include "platform/win32/shell.h"

#include <gtest/gtest.h>
#include <shobjidl.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win32/text.h"

namespace zelk::platform::win32 {
namespace {

TEST(Win32Shell, HandOversRunOnTheMainThreadInOrderAndExitEndsTheLoop) {
  Win32Shell shell;
  ASSERT_TRUE(shell.init());
  const auto main_id = std::this_thread::get_id();
  std::vector<int> order;
  int ready = 0;
  bool exit_ran_after_loop = false;
  std::thread worker;
  const int code = shell.run(
      [&] {
        ++ready;
        EXPECT_TRUE(shell.on_main_thread());
        worker = std::thread([&] {
          EXPECT_FALSE(shell.on_main_thread());
          for (int i = 0; i < 200; ++i)
            shell.post_to_main([&, i] {
              EXPECT_EQ(std::this_thread::get_id(), main_id);
              order.push_back(i);
            });
          int answer = 0;
          shell.run_on_main([&] {
            answer = static_cast<int>(order.size());
            int inline_ran = 0;
            shell.run_on_main([&] { ++inline_ran; });  // on the main thread: at once, no deadlock
            EXPECT_EQ(inline_ran, 1);
          });
          EXPECT_EQ(answer, 200);  // what was posted before ran before
          shell.exit(7);
          shell.exit(9);  // the first code stands
        });
      },
      [&] { exit_ran_after_loop = true; });
  worker.join();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(exit_ran_after_loop);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  // After the loop, hand-overs neither run nor wait.
  std::thread late([&] { shell.run_on_main([] { ADD_FAILURE() << "ran after the loop"; }); });
  late.join();
}

// Delayed tasks run on the main thread in the order of their delays, not before them; one still
// waiting when the loop ends never runs.
TEST(Win32Shell, DelayedTasksRunAfterTheirDelayAndNotAfterTheLoop) {
  Win32Shell shell;
  ASSERT_TRUE(shell.init());
  const auto main_id = std::this_thread::get_id();
  std::vector<int> order;
  std::chrono::steady_clock::time_point started;
  std::chrono::milliseconds late_one{0};
  std::thread worker;
  const int code = shell.run(
      [&] {
        started = std::chrono::steady_clock::now();
        worker = std::thread([&] {
          shell.post_to_main_after(std::chrono::milliseconds(120), [&] {
            EXPECT_EQ(std::this_thread::get_id(), main_id);
            late_one = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            order.push_back(2);
            shell.exit(3);
          });
          shell.post_to_main_after(std::chrono::milliseconds(30), [&] { order.push_back(1); });
          shell.post_to_main_after(std::chrono::milliseconds(0), [&] { order.push_back(0); });
          shell.post_to_main_after(std::chrono::minutes(10), [&] { ADD_FAILURE() << "ran after the loop"; });
        });
      },
      nullptr);
  worker.join();
  EXPECT_EQ(code, 3);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_GE(late_one.count(), 100);  // timers may fire a little early, never a delay's worth
}

// What the system sends to each top-level window of the thread `thread` at a sign-out: whether
// the session may end (true: every window agreed), then whether it does.
bool ask_session_end(DWORD thread) {
  std::vector<HWND> windows;
  EnumThreadWindows(
      thread, [](HWND window, LPARAM found) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  bool agreed = !windows.empty();
  for (HWND window : windows) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 5000, &answer) || !answer)
      agreed = false;
  }
  return agreed;
}
// (Once the loop has ended, the windows told later have nobody to answer: a short wait each.)
void tell_session_end(DWORD thread, bool ends) {
  EnumThreadWindows(
      thread, [](HWND window, LPARAM ends) -> BOOL {
        SendMessageTimeoutW(window, WM_ENDSESSION, ends, ENDSESSION_LOGOFF, SMTO_BLOCK, 500, nullptr);
        return TRUE;
      },
      static_cast<LPARAM>(ends));
}

TEST(Win32Shell, TheEndOfTheSessionRunsOnExitBeforeItIsAnsweredAndEndsTheLoopWithZero) {
  Win32Shell shell;
  ASSERT_TRUE(shell.init());
  const DWORD main_thread = GetCurrentThreadId();
  std::atomic<int> exits{0};
  std::thread system;
  const int code = shell.run(
      [&] {
        shell.post_to_main_after(std::chrono::minutes(10), [] { ADD_FAILURE() << "ran after the session ended"; });
        system = std::thread([&] {
          EXPECT_TRUE(ask_session_end(main_thread)) << "a window held the session up";
          // Another program refused: the session goes on, and so does the loop.
          tell_session_end(main_thread, false);
          bool ran = false;
          shell.run_on_main([&] { ran = true; });
          EXPECT_TRUE(ran);
          EXPECT_EQ(exits, 0);

          EXPECT_TRUE(ask_session_end(main_thread));
          tell_session_end(main_thread, true);
          EXPECT_EQ(exits, 1) << "the answer came before what the program writes at its end";
          shell.run_on_main([] { ADD_FAILURE() << "ran after the session ended"; });
        });
      },
      [&] { ++exits; });
  system.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(exits, 1);
}

TEST(Win32Shell, AnExitBeforeTheLoopEndsItAtOnce) {
  Win32Shell shell;
  ASSERT_TRUE(shell.init());
  shell.exit(3);
  bool ready = false;
  EXPECT_EQ(shell.run([&] { ready = true; }, {}), 3);
}

TEST(Win32Shell, TheApplicationIdentityIsTheProcesss) {
  Win32Shell shell;
  ASSERT_TRUE(shell.set_app_identity("com.pomet.desktop"));
  PWSTR id = nullptr;
  const HRESULT read = GetCurrentProcessExplicitAppUserModelID(&id);
  // Wine 8 sets the identity but does not give it back (E_NOTIMPL); Windows does.
  if (read == E_NOTIMPL) GTEST_SKIP() << "the identity cannot be read back here";
  ASSERT_EQ(read, S_OK);
  EXPECT_EQ(narrow(id), "com.pomet.desktop");
  CoTaskMemFree(id);
}

}  // namespace
}  // namespace zelk::platform::win32
