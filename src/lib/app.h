// The application handle and the start-up sequence: run and setup_app.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/result.h"
#include "src/lib/managed_state.h"
#include "src/lib/settings.h"
#include "src/lib/task_runner.h"
#include "src/lib/window_state.h"

namespace zelk {

class App {
 public:
  App(platform::Platform& platform, const Settings& settings);

  platform::Platform& platform() { return platform_; }
  const Settings& settings() const { return settings_; }
  ManagedState& state() { return state_; }
  TaskRunner& tasks() { return tasks_; }
  WindowStateStore& window_state() { return window_state_; }

  // The window labelled "main", or null.
  platform::Window* main_window();

  // Set once, by the first close of the main window in this run.
  std::atomic<bool> tray_notice_shown{false};

 private:
  platform::Platform& platform_;
  const Settings& settings_;
  ManagedState state_;
  TaskRunner tasks_;
  WindowStateStore window_state_;
};

// The program: returns the process's exit code.
int run(platform::Platform& platform, const std::vector<std::string>& args);

// Runs once when the event loop is ready.
platform::Status setup_app(App& app, bool start_minimized);

}  // namespace zelk
