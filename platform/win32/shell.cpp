// The message loop on the main thread and the queue of work handed to it.
#include "platform/win32/shell.h"

#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/win32/error_text.h"
#include "platform/win32/message_window.h"
#include "platform/win32/text.h"

namespace zelk::platform::win32 {

namespace {

constexpr UINT kRunQueued = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;
constexpr wchar_t kClassName[] = L"ZELK-main-thread";
constexpr wchar_t kSessionClassName[] = L"ZELK-session";

// Ctrl+C, Ctrl+Break and closing the console end the loop as exit(0) does.
std::atomic<Win32Shell*> g_console_shell{nullptr};

BOOL WINAPI on_console(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    if (Win32Shell* shell = g_console_shell.load()) {
      shell->exit(0);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

Win32Shell::Win32Shell(DesktopBuilder build_desktop)
    : build_desktop_(std::move(build_desktop)), handover_([this] { PostMessageW(window_, kRunQueued, 0, 0); }) {
  window_ = create_message_window(kClassName, &Win32Shell::window_proc, this);
  // Without it the program still runs; only a sign-out finds it as a kill would.
  session_window_ = create_hidden_window(kSessionClassName, &Win32Shell::session_proc, this);
}

Win32Shell::~Win32Shell() {
  Win32Shell* self = this;
  g_console_shell.compare_exchange_strong(self, nullptr);
  if (session_window_ != nullptr) DestroyWindow(session_window_);
  if (window_ != nullptr) DestroyWindow(window_);
}

Result<Desktop> Win32Shell::init() {
  if (window_ == nullptr) return fail("cannot create the main thread's window: " + error_text(GetLastError()));
  // The COM apartment of the main thread (the shell's taskbar and notification objects).
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE)
    return fail("cannot start COM: " + error_text(static_cast<unsigned long>(com)));
  if (!build_desktop_) return Desktop{};
  return build_desktop_(*this);
}

int Win32Shell::run(MainTask on_ready, MainTask on_exit) {
  on_exit_ = std::move(on_exit);
  loop_finished_ = false;
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    if (exit_code_) PostMessageW(window_, kQuit, 0, 0);
  }
  g_console_shell.store(this);
  SetConsoleCtrlHandler(&on_console, TRUE);
  if (on_ready) post_to_main(std::move(on_ready));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == window_ && msg.message == kQuit) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    if (quit_seen_in_window_) break;  // a dialog's loop saw the request first (window_proc)
  }
  // The quit message a dialog's loop handed on, if it did, is not left for the next loop.
  while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  quit_seen_in_window_ = false;
  finish_loop();  // unless the session's end did it already
  std::lock_guard lock(mutex_);
  return exit_code_.value_or(0);
}

void Win32Shell::finish_loop() {
  if (loop_finished_) return;
  loop_finished_ = true;
  SetConsoleCtrlHandler(&on_console, FALSE);
  // Before on_exit: a task it stops may wait in run_on_main for this very thread.
  handover_.loop_ended();
  for (const auto& [id, task] : timed_) KillTimer(window_, id);
  timed_.clear();
  if (MainTask on_exit = std::move(on_exit_)) on_exit();
}

void Win32Shell::end_session() {
  // Windows may end the process at any moment once WM_ENDSESSION has been answered, without the
  // loop ever coming back: what the program writes at its end is written now, in whatever loop
  // dispatched the message (the shell's, a menu's, a dialog's on this thread). The quit request
  // then ends that loop and the shell's, as exit(0) does, for a system that lets the program end
  // by itself.
  finish_loop();
  // A menu's loop on this thread (the tray's) does not end for the quit request: it is closed,
  // and chooses nothing.
  EndMenu();
  exit(0);
}

void Win32Shell::exit(int code) {
  std::lock_guard lock(mutex_);
  if (exit_code_) return;
  exit_code_ = code;
  if (running_) PostMessageW(window_, kQuit, 0, 0);
}

void Win32Shell::post_to_main(MainTask task) { handover_.post(std::move(task)); }

void Win32Shell::post_to_main_after(std::chrono::milliseconds delay, MainTask task) {
  if (!task) return;
  if (delay <= std::chrono::milliseconds::zero()) {
    post_to_main(std::move(task));
    return;
  }
  // A window's timers are set on the thread that owns it.
  post_to_main([this, delay, task = std::move(task)]() mutable {
    const UINT_PTR id = next_timer_++;
    const auto ms = std::min<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MAXIMUM);
    if (SetTimer(window_, id, static_cast<UINT>(ms), nullptr) == 0) return;
    timed_.emplace(id, std::move(task));
  });
}

void Win32Shell::run_timed(UINT_PTR id) {
  KillTimer(window_, id);
  auto found = timed_.find(id);
  if (found == timed_.end()) return;
  MainTask task = std::move(found->second);
  timed_.erase(found);
  if (handover_.loop_over()) return;
  try {
    task();
  } catch (...) {
    // Nothing crosses the window procedure.
  }
}

void Win32Shell::run_on_main(MainTask task) { handover_.run_on_main(std::move(task)); }

bool Win32Shell::on_main_thread() const { return handover_.on_main_thread(); }

Status Win32Shell::set_app_identity(const std::string& identifier) {
  const HRESULT result = SetCurrentProcessExplicitAppUserModelID(widen(identifier).c_str());
  if (FAILED(result))
    return fail("cannot set the application identity: " + error_text(static_cast<unsigned long>(result)));
  return ok();
}

LRESULT CALLBACK Win32Shell::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == kRunQueued) {
    if (auto* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA))) self->handover_.run_queued();
    return 0;
  } else if (message == kQuit) {
    // Only a loop of a window's own dispatches it here (a task dialog's, waiting for its
    // answer). The quit message ends that loop; the shell's ends once the dialog's returns.
    if (auto* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      self->quit_seen_in_window_ = true;
    PostQuitMessage(0);
    return 0;
  } else if (message == WM_TIMER) {
    if (auto* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA))) self->run_timed(wparam);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK Win32Shell::session_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_QUERYENDSESSION) {
    return TRUE;  // the program never holds a sign-out up
  } else if (message == WM_ENDSESSION) {
    // FALSE: the session goes on (another program refused), and so does this one.
    if (wparam == FALSE) return 0;
    if (auto* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      try {
        self->end_session();
      } catch (...) {
        // Nothing crosses the window procedure.
      }
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace zelk::platform::win32
