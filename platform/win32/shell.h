// The Windows shell: the thread's message loop, Ctrl+C and console closing as exit(0), the end of
// the session (sign-out, shutdown) heard by a hidden top-level window, and the hand-overs of work
// from other threads to the main thread through a message-only window (at once, or after a delay
// on one of its timers).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/common/main_thread_handover.h"
#include "platform/shell.h"

namespace zelk::platform::win32 {

class Win32Shell final : public Shell {
 public:
  // Makes the desktop facilities once the thread is ready for them.
  using DesktopBuilder = std::function<Desktop(Win32Shell& shell)>;

  // Must be constructed on the thread that will run the loop. Without a builder, init() makes
  // no facilities.
  explicit Win32Shell(DesktopBuilder build_desktop = {});
  ~Win32Shell() override;
  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;

  Result<Desktop> init() override;
  int run(MainTask on_ready, MainTask on_exit) override;
  void exit(int code) override;
  void post_to_main(MainTask task) override;
  void post_to_main_after(std::chrono::milliseconds delay, MainTask task) override;
  void run_on_main(MainTask task) override;
  bool on_main_thread() const override;
  Status set_app_identity(const std::string& identifier) override;

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK session_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_timed(UINT_PTR id);
  // What follows the loop: hand-overs and timers end, then on_exit. Once per run().
  void finish_loop();
  void end_session();

  DesktopBuilder build_desktop_;
  HWND window_ = nullptr;  // message-only: receives the hand-overs
  // Top-level and never shown: message-only windows do not hear the end of the session.
  HWND session_window_ = nullptr;
  MainThreadHandover handover_;  // woken by a message to window_

  std::mutex mutex_;  // guards running_ and exit_code_ against exit() from other threads
  // Delayed tasks by their timer on the window; main thread only.
  std::map<UINT_PTR, MainTask> timed_;
  UINT_PTR next_timer_ = 1;
  bool quit_seen_in_window_ = false;  // main thread only: the quit request reached window_proc
  MainTask on_exit_;  // main thread only: run()'s, until finish_loop() runs it
  bool loop_finished_ = true;  // main thread only: no loop runs, or what follows it has run
  std::optional<int> exit_code_;  // set by the first exit()
  bool running_ = false;
};

}  // namespace zelk::platform::win32
