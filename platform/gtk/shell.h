// The GTK shell: toolkit start, the GLib main loop with its signal exits, the loss of the X
// display, and the hand-overs of work from other threads to the main thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/common/main_thread_handover.h"
#include "platform/platform.h"
#include "platform/shell.h"

typedef struct _GMainLoop GMainLoop;

namespace zelk::platform::gtk {

class GtkShell final : public platform::Shell {
 public:
  // Makes the desktop facilities once the toolkit is initialised.
  using DesktopBuilder = std::function<Desktop(GtkShell& shell)>;

  // Must be constructed on the thread that will run the loop. Touches no toolkit state, so a
  // second copy of the program that ends before init() stays quick.
  GtkShell(const platform::BackendOptions& options, DesktopBuilder build_desktop);
  ~GtkShell() override;

  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  Result<Desktop> init() override;
  int run(MainTask on_ready, MainTask on_exit) override;
  // Sends what the windows' going asked of the display server: a process that waits after
  // this shows nothing any more.
  void close_desktop() override;
  void exit(int code) override;
  // Xlib calls it from its handler of a broken connection, after which the process ends.
  void set_display_lost_handler(MainTask handler) override;
  void set_quit_handler(MainTask handler) override;
  void post_to_main(MainTask task) override;
  void post_to_main_after(std::chrono::milliseconds delay, MainTask task) override;
  void run_on_main(MainTask task) override;
  bool on_main_thread() const override;
  Status set_app_identity(const std::string& identifier) override;

 private:
  std::string product_name_;
  DesktopBuilder build_desktop_;
  MainThreadHandover handover_;  // woken by an idle source of the GLib loop

  // Guards the loop's state against exit() from other threads.
  std::mutex mutex_;
  GMainLoop* loop_ = nullptr;
  std::optional<int> exit_code_;  // set by the first exit()
  // Main thread only: the system's request to end, and whether one has been handed to it.
  MainTask quit_handler_;
  bool quit_asked_ = false;
};

}  // namespace zelk::platform::gtk
