// The application handle every feature gets: the platform, the settings, the task runner, the
// program's state (owned by the program and known here by name only), the work that higher
// subjects do for lower ones, the command line and the work for after the exit.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "src/app/settings.h"
#include "src/base/task_runner.h"

namespace zelk {

class PageRecovery;
class PageZoom;
class WindowStateStore;
namespace hotkeys {
class Hotkeys;
}
namespace notify {
struct BadgeState;
class Limiter;
}  // namespace notify
namespace updater {
struct UpdateState;
}

// The state objects of the program, one of each, alive for as long as the handle.
struct AppState {
  updater::UpdateState& update;
  notify::BadgeState& badge;
  notify::Limiter& limiter;
  hotkeys::Hotkeys& hotkeys;
  WindowStateStore& window_state;
  PageZoom& page_zoom;
  PageRecovery& page_recovery;
};

// What the window's subject does for the subjects below it, which may not know it.
struct AppHandIns {
  // Leaves minimized, shows and focuses the main window.
  std::function<void()> show_main_window;
  // The program's tray icon, or null.
  std::function<platform::TrayIcon*()> tray_icon;
};

class App {
 public:
  App(platform::Platform& platform, const Settings& settings, AppState state, AppHandIns hand_ins);

  platform::Platform& platform() { return platform_; }
  const Settings& settings() const { return settings_; }
  TaskRunner& tasks() { return tasks_; }
  updater::UpdateState& update_state() { return state_.update; }
  notify::BadgeState& badge() { return state_.badge; }
  notify::Limiter& limiter() { return state_.limiter; }
  hotkeys::Hotkeys& hotkeys() { return state_.hotkeys; }
  WindowStateStore& window_state() { return state_.window_state; }
  PageZoom& page_zoom() { return state_.page_zoom; }
  // Main thread only.
  PageRecovery& page_recovery() { return state_.page_recovery; }

  // Main thread only. Every failure is ignored; nothing without a main window.
  void show_main_window() { hand_ins_.show_main_window(); }
  platform::TrayIcon* tray_icon() { return hand_ins_.tray_icon(); }

  // The command line the program was started with, its path first.
  const std::vector<std::string>& command_line() const { return command_line_; }
  void set_command_line(std::vector<std::string> args) { command_line_ = std::move(args); }

  // Work for after the event loop has ended and the instance is released: the start of the
  // next program after an update. Callable from any thread.
  void set_after_exit(std::function<void()> action);
  std::function<void()> take_after_exit();

  // The program cannot go on after it was started (its page can no longer be shown): the event
  // loop ends, and the program ends the way a failed start does, with `error`. Main thread.
  void end_with_failure(platform::Error error);
  std::optional<platform::Error> take_failure() { return std::exchange(failure_, std::nullopt); }

  // The window labelled "main", or null (also before the desktop is started).
  platform::Window* main_window();

  // Set once, by the first close of the main window in this run.
  std::atomic<bool> tray_notice_shown{false};
  // A quit is letting the page go (main thread), and the round of its time limit: a limit
  // armed for an earlier round, or taken back while the user answers the page's question,
  // no longer ends the program.
  bool quitting = false;
  unsigned quit_round = 0;
  // The quit was asked by the system, not the user: nobody is there to answer the page's
  // question, and the time limit holds whatever the page does.
  bool quit_unattended = false;

 private:
  platform::Platform& platform_;
  const Settings& settings_;
  AppState state_;
  AppHandIns hand_ins_;
  // Room for the scheduled update task, which sleeps on a worker for the program's life, and a
  // check waiting on its dialog, without holding up the page's commands. The state it uses
  // outlives the handle, so its tasks are joined before that goes.
  TaskRunner tasks_{4};
  std::vector<std::string> command_line_;
  std::mutex after_exit_mutex_;
  std::function<void()> after_exit_;
  std::optional<platform::Error> failure_;
};

}  // namespace zelk
