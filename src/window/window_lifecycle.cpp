// Closing the main window keeps the program in the tray; showing brings the window back.
#include "src/window/window_lifecycle.h"

#include <string>

#include "src/app/app.h"
#include "src/app/texts.h"

namespace zelk {

void show_main_window(App& app) {
  platform::Window* window = app.main_window();
  if (window == nullptr) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->focus();
}

bool hide_on_close(App& app) {
  platform::Window* window = app.main_window();
  auto& platform = app.platform();

  // A hidden window can only come back through the tray; without a tray host it is minimized
  // instead, and the notice, which points at the tray, would be wrong.
  if (!platform.tray->host_available()) {
    if (window != nullptr) (void)window->minimize();
    return true;
  }

  if (window != nullptr) (void)window->hide();
  if (!app.tray_notice_shown.exchange(true)) {
    platform.notifications->show(
        platform::Notification{std::string(texts::kTrayNoticeTitle), std::string(texts::kTrayNoticeBody), {}},
        [](platform::Status) {});
  }
  return true;
}

void quit_program(App& app) { app.platform().shell->exit(0); }

}  // namespace zelk
