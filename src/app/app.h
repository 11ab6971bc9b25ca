// The application handle and the start-up sequence: run and setup_app.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/result.h"
#include "src/app/managed_state.h"
#include "src/page/page_keys.h"
#include "src/page/page_recovery.h"
#include "src/app/settings.h"
#include "src/base/task_runner.h"
#include "src/window/window_state.h"
#include "src/notify/badge_state.h"
#include "src/updater/update_state.h"

namespace zelk {

class App {
 public:
  App(platform::Platform& platform, const Settings& settings);

  platform::Platform& platform() { return platform_; }
  const Settings& settings() const { return settings_; }
  ManagedState& state() { return state_; }
  TaskRunner& tasks() { return tasks_; }
  WindowStateStore& window_state() { return window_state_; }
  updater::UpdateState& update_state() { return update_state_; }
  notify::BadgeState& badge() { return badge_; }
  PageZoom& page_zoom() { return page_zoom_; }
  // Main thread only.
  PageRecovery& page_recovery() { return page_recovery_; }

  // The command line the program was started with, its path first.
  const std::vector<std::string>& command_line() const { return command_line_; }
  void set_command_line(std::vector<std::string> args) { command_line_ = std::move(args); }

  // Work for after the event loop has ended and the instance is released: the start of the
  // next program after an update. Callable from any thread.
  void set_after_exit(std::function<void()> action);
  std::function<void()> take_after_exit();

  // The window labelled "main", or null.
  platform::Window* main_window();

  // Set once, by the first close of the main window in this run.
  std::atomic<bool> tray_notice_shown{false};

 private:
  platform::Platform& platform_;
  const Settings& settings_;
  ManagedState state_;
  // Before the task runner: tasks that use it are joined before it goes.
  updater::UpdateState update_state_;
  notify::BadgeState badge_;
  // Room for the scheduled update task, which sleeps on a worker for the program's life, and a
  // check waiting on its dialog, without holding up the page's commands.
  TaskRunner tasks_{4};
  WindowStateStore window_state_;
  PageZoom page_zoom_;
  PageRecovery page_recovery_;
  std::vector<std::string> command_line_;
  std::mutex after_exit_mutex_;
  std::function<void()> after_exit_;
};

// The program: returns the process's exit code.
int run(platform::Platform& platform, const std::vector<std::string>& args);

// Runs once when the event loop is ready.
platform::Status setup_app(App& app, bool start_minimized);

}  // namespace zelk
