// The event loop on the main thread and the hand-overs to it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/desktop.h"
#include "platform/result.h"

namespace zelk::platform {

using MainTask = std::function<void()>;

class Shell {
 public:
  virtual ~Shell() = default;

  // Initialises the user interface toolkit and makes the desktop facilities. Fails when there is
  // no display to show a window on.
  virtual Result<Desktop> init() = 0;

  // Runs the event loop until exit() is called (or SIGTERM, SIGINT or SIGHUP arrive, which
  // count as exit(0), unless a quit handler takes SIGTERM and SIGHUP). `on_ready` runs once, on the main thread, when the loop is running. `on_exit`
  // runs once, on the main thread, after the loop has stopped and before run() returns; where
  // the system may end the process as soon as it has told the program that the session ends
  // (Windows' sign-out and shutdown), it runs then instead, the loop still running, and the
  // loop ends as on exit(0). After it has run, no hand-over or delayed task runs.
  // Returns the exit code asked for.
  virtual int run(MainTask on_ready, MainTask on_exit) = 0;

  // Asks the loop to end with `code`. Callable from any thread.
  virtual void exit(int code) = 0;

  // `handler` runs on the main thread when the display the windows are on is gone under the
  // program (its server ended, as at a sign-out): the windows can no longer be asked anything,
  // on_exit does not run (or is cut short), and the process ends right after. Not called once
  // on_exit has finished. A shell whose system ends the session through on_exit never calls it.
  virtual void set_display_lost_handler(MainTask handler) { (void)handler; }

  // `handler` runs on the main thread when the system asks the program to end (SIGTERM, SIGHUP:
  // the session or the terminal ending), in place of exit(0): the handler ends the loop when it
  // has let the page go. A second request while the first is under way ends the loop at once.
  // A shell whose system ends the session through on_exit never calls it.
  virtual void set_quit_handler(MainTask handler) { (void)handler; }

  // Queues `task` to the main thread without waiting. Callable from any thread.
  virtual void post_to_main(MainTask task) = 0;

  // Queues `task` to the main thread to run once `delay` has passed. Callable from any thread.
  virtual void post_to_main_after(std::chrono::milliseconds delay, MainTask task) = 0;

  // Runs `task` on the main thread and waits for it; runs it inline when called there.
  virtual void run_on_main(MainTask task) = 0;

  virtual bool on_main_thread() const = 0;

  // Names the process after the application identifier (window class, desktop entry), before
  // any window or notification exists.
  virtual Status set_app_identity(const std::string& identifier) = 0;

  // After run() has returned and the desktop facilities have gone (Platform::close_desktop):
  // what their going asked of the display reaches it. Where the process ends at once, the
  // default does nothing.
  virtual void close_desktop() {}
};

}  // namespace zelk::platform
