// The update dialogs as task dialogs under Wine, met as a user meets them: found among the
// process's windows, their texts read back, a button pressed by message. The answer reaches
// the caller on the main thread, whose other work goes on while a dialog is open; two dialogs
// answer each when pressed; the program's end closes them and ends its loop.
#include "platform/win32/dialogs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/shell.h"
#include "platform/win32/text.h"
#include "src/app/settings.h"
#include "src/updater/updater.h"

namespace zelk::platform::win32 {
namespace {

using namespace std::chrono_literals;

struct Control {
  std::wstring type;
  std::wstring text;
  int id = 0;
  HWND window = nullptr;
  bool is_default = false;  // the button Enter presses
};

std::wstring window_text(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring class_name(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// This process's visible dialog windows.
std::vector<HWND> open_dialogs() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(window) && class_name(window) == L"#32770")
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND wait_for_dialog() {
  for (int i = 0; i < 400; ++i) {
    if (auto found = open_dialogs(); found.size() == 1) return found.front();
    std::this_thread::sleep_for(25ms);
  }
  return nullptr;
}

std::vector<Control> controls(HWND dialog) {
  std::vector<Control> found;
  EnumChildWindows(
      dialog,
      [](HWND window, LPARAM param) -> BOOL {
        if (IsWindowVisible(window))
          reinterpret_cast<std::vector<Control>*>(param)->push_back(
              {class_name(window), window_text(window), GetDlgCtrlID(window), window,
               (GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<std::string> button_labels(const std::vector<Control>& all) {
  std::vector<std::string> labels;
  for (const auto& c : all)
    if (c.type == L"Button") labels.push_back(narrow(c.text));
  return labels;
}

bool shows_text(const std::vector<Control>& all, const std::string& text) {
  for (const auto& c : all)
    if (c.type != L"Button" && narrow(c.text) == text) return true;
  return false;
}

// Presses the button labelled `label` as a click does: the button's notification to the dialog.
bool press(HWND dialog, const std::vector<Control>& all, const std::string& label) {
  for (const auto& c : all)
    if (c.type == L"Button" && narrow(c.text) == label)
      return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(c.id, BN_CLICKED), reinterpret_cast<LPARAM>(c.window));
  return false;
}

struct Outcome {
  std::optional<bool> accepted;
  bool answered_on_main = false;
  int answers = 0;
  std::string title;
  std::vector<Control> controls;
  bool main_thread_free = false;  // a task handed to the main thread ran while the dialog was open
  int exit_code = -1;
  bool left_open = false;  // a dialog was still there once the dialogs had gone
};

// Runs the shell's loop on this thread, shows `dialog` from it and lets `user` (on a thread of
// its own) deal with the dialog window. The answer ends the loop.
Outcome run(const std::string& what, const MessageDialog& dialog,
            const std::function<void(Win32Shell&, HWND, const std::vector<Control>&)>& user) {
  Outcome out;
  Win32Shell shell;
  EXPECT_TRUE(shell.init());
  std::optional<Win32Dialogs> dialogs(std::in_place, shell);
  const DWORD main_thread = GetCurrentThreadId();
  std::atomic<bool> loop_over{false};
  std::thread person([&] {
    HWND window = wait_for_dialog();
    if (window == nullptr) {
      ADD_FAILURE() << what << ": no dialog appeared";
      shell.exit(1);
      return;
    }
    out.title = narrow(window_text(window));
    out.controls = controls(window);
    std::atomic<bool> ran{false};
    shell.post_to_main([&ran] { ran = true; });
    for (int i = 0; i < 100 && !ran; ++i) std::this_thread::sleep_for(10ms);
    out.main_thread_free = ran;
    user(shell, window, out.controls);
    // A loop that does not end is ended from here, so that a fault fails the test, not hangs it.
    for (int i = 0; i < 400 && !loop_over; ++i) std::this_thread::sleep_for(25ms);
    if (!loop_over) {
      ADD_FAILURE() << what << ": the main loop did not end";
      for (HWND left : open_dialogs()) PostMessageW(left, WM_CLOSE, 0, 0);
      PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
    }
  });
  out.exit_code = shell.run(
      [&] {
        dialogs->show(dialog, [&](bool accepted) {
          ++out.answers;
          out.accepted = accepted;
          out.answered_on_main = shell.on_main_thread();
          shell.exit(0);
        });
      },
      {});
  loop_over = true;
  person.join();
  dialogs.reset();
  out.left_open = !open_dialogs().empty();
  return out;
}

Settings zelk_settings() {
  Settings s;
  s.product_name = "ZELK";
  s.version = "0.2.3";
  return s;
}

TEST(Win32Dialogs, TheDialogsShowTheirTextsAndAnswerWithTheButtonPressed) {
  const Settings settings = zelk_settings();
  struct Case {
    const char* what;
    MessageDialog dialog;
    std::string body;
    std::vector<std::string> buttons;  // as shown; empty: the system's OK alone
    std::string press;                 // a label, or one of the other ways below
    bool accepted;
  };
  // (Wine's task dialogs ignore Esc without a Cancel button, unlike Windows': the close box
  // stands for the other ways out.)
  const std::string kCloseBox = "<close box>", kOk = "<OK>";
  const std::string restart = "새 버전 0.2.4을 받아 두었어요. 지금 다시 시작해서 바꿀까요?\n\n빨라졌어요";
  const Case cases[] = {
      {"the restart question, accepted", updater::restart_question(settings, "0.2.4", "빨라졌어요"), restart,
       {"지금 다시 시작", "나중에"}, "지금 다시 시작", true},
      {"the restart question, put off", updater::restart_question(settings, "0.2.4", "빨라졌어요"), restart,
       {"지금 다시 시작", "나중에"}, "나중에", false},
      {"the restart question, closed by its close box", updater::restart_question(settings, "0.2.4", "빨라졌어요"),
       restart, {"지금 다시 시작", "나중에"}, kCloseBox, false},
      {"a required update", updater::required_update_dialog(settings, "0.3.0", "보안 수정"),
       "꼭 필요한 업데이트(버전 0.3.0)가 있어요. 설치하고 다시 시작할게요.\n\n보안 수정", {"설치하기"}, "설치하기", true},
      {"up to date", updater::up_to_date_dialog(settings), "지금 최신 버전이에요 (버전 0.2.3).", {}, kOk, true},
      {"up to date, closed", updater::up_to_date_dialog(settings), "지금 최신 버전이에요 (버전 0.2.3).", {}, kCloseBox, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = run(c.what, c.dialog, [&](Win32Shell&, HWND window, const std::vector<Control>& shown) {
      if (c.press == kCloseBox) {
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      } else if (c.press == kOk) {
        // The system's own OK, whatever its caption: the one button there is.
        const auto labels = button_labels(shown);
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_TRUE(press(window, shown, labels.front()));
      } else {
        EXPECT_TRUE(press(window, shown, c.press));
      }
    });
    EXPECT_EQ(outcome.title, "ZELK 업데이트");
    EXPECT_TRUE(shows_text(outcome.controls, c.body));
    if (!c.buttons.empty()) {
      EXPECT_EQ(button_labels(outcome.controls), c.buttons);
      // The accept button (the first) is the default.
      for (const auto& control : outcome.controls) {
        if (control.type == L"Button") {
          EXPECT_EQ(control.is_default, narrow(control.text) == c.buttons.front()) << narrow(control.text);
        }
      }
    }
    EXPECT_TRUE(outcome.main_thread_free);
    EXPECT_EQ(outcome.answers, 1);
    EXPECT_EQ(outcome.accepted, c.accepted);
    EXPECT_TRUE(outcome.answered_on_main);
    EXPECT_FALSE(outcome.left_open);
  }
}

TEST(Win32Dialogs, AProgramThatEndsWhileADialogIsOpenEnds) {
  // The tray's Quit while an update question waits: the loop ends with the code asked for, and
  // the dialog goes with the program's dialogs, its answer with the loop.
  const Outcome outcome = run("exit", updater::restart_question(zelk_settings(), "0.2.4", ""),
                              [](Win32Shell& shell, HWND, const std::vector<Control>&) { shell.exit(7); });
  EXPECT_EQ(outcome.exit_code, 7);
  EXPECT_EQ(outcome.answers, 0);
  EXPECT_FALSE(outcome.left_open);
}

TEST(Win32Dialogs, AQuitDuringAModalLoopOnTheMainThreadEndsTheProgramsLoop) {
  // A window's own loop on the main thread (a dialog shown there and waited for, as a menu
  // waits) gets the quit request first: it ends, and so does the shell's loop after it.
  Win32Shell shell;
  ASSERT_TRUE(shell.init());
  std::optional<bool> answer;
  std::atomic<bool> loop_over{false};
  std::thread person([&] {
    if (wait_for_dialog() == nullptr) ADD_FAILURE() << "no dialog appeared";
    shell.exit(7);
    for (int i = 0; i < 400 && !loop_over; ++i) std::this_thread::sleep_for(25ms);
    if (!loop_over) {
      ADD_FAILURE() << "the main loop did not end";
      for (HWND left : open_dialogs()) PostMessageW(left, WM_CLOSE, 0, 0);
    }
  });
  const int code = shell.run([&] { answer = run_dialog(updater::up_to_date_dialog(zelk_settings())); }, {});
  loop_over = true;
  person.join();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(answer, std::optional<bool>(false));  // not an OK the user pressed
  EXPECT_TRUE(open_dialogs().empty());

  // Nothing of that quit is left to end the thread's next loop early.
  Win32Shell next;
  ASSERT_TRUE(next.init());
  bool ran = false;
  const int next_code = next.run(
      [&] {
        next.post_to_main_after(100ms, [&] {
          ran = true;
          next.exit(5);
        });
      },
      {});
  EXPECT_EQ(next_code, 5);
  EXPECT_TRUE(ran);
}

TEST(Win32Dialogs, TwoDialogsAnswerEachInItsTurn) {
  // The one shown first is answered first, while the other stays open.
  Win32Shell shell;
  ASSERT_TRUE(shell.init());
  Win32Dialogs dialogs(shell);
  std::vector<std::pair<std::string, bool>> answers;
  std::atomic<int> answered{0};
  std::thread person([&] {
    std::vector<HWND> open;
    for (int i = 0; i < 400 && open.size() < 2; ++i) {
      std::this_thread::sleep_for(25ms);
      open = open_dialogs();
    }
    auto titled = [&](const char* title) -> HWND {
      for (HWND window : open)
        if (window_text(window) == widen(title)) return window;
      return nullptr;
    };
    HWND first = titled("첫째");
    HWND second = titled("둘째");
    if (first == nullptr || second == nullptr) {
      ADD_FAILURE() << "the two dialogs are not both open";
    } else {
      EXPECT_TRUE(press(first, controls(first), "예"));
      for (int i = 0; i < 400 && answered == 0; ++i) std::this_thread::sleep_for(25ms);
      EXPECT_EQ(answered.load(), 1);
      EXPECT_TRUE(IsWindowVisible(second));
      EXPECT_TRUE(press(second, controls(second), "아니요"));
      for (int i = 0; i < 400 && answered < 2; ++i) std::this_thread::sleep_for(25ms);
    }
    for (HWND left : open_dialogs()) PostMessageW(left, WM_CLOSE, 0, 0);
    shell.exit(0);
  });
  shell.run(
      [&] {
        for (const char* title : {"첫째", "둘째"}) {
          dialogs.show({title, "질문", DialogButtons::AcceptDecline, "예", "아니요"}, [&, title](bool accepted) {
            answers.emplace_back(title, accepted);
            ++answered;
          });
        }
      },
      {});
  person.join();
  EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{{"첫째", true}, {"둘째", false}}));
}

}  // namespace
}  // namespace zelk::platform::win32
