// Closing the main window keeps the program in the tray; showing brings the window back.
#include "src/window/window_lifecycle.h"

#include <string>

#include "src/app/app.h"
#include "src/app/texts.h"
#include "src/page/page_close.h"
#include "src/page/page_dialogs.h"
#include "src/window/window_state.h"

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

void quit_program(App& app) {
  if (app.quitting) return;
  platform::Window* window = app.main_window();
  auto& shell = *app.platform().shell;
  if (window == nullptr) {
    shell.exit(0);
    return;
  }
  // The state as the user left it: letting the page go hides the window, which the next start
  // must not take for the user's hide.
  app.window_state().save(*app.platform().windows);
  app.quitting = true;
  const unsigned round = ++app.quit_round;
  shell.post_to_main_after(kQuitPageTime, [&app, round] {
    if (app.quitting && app.quit_round == round) app.platform().shell->exit(0);
  });
  window->leave_page(kPageLeaving, [&app](bool left) {
    if (!app.quitting) return;
    if (left || app.quit_unattended) {
      app.platform().shell->exit(0);
      return;
    }
    app.quitting = false;
    ++app.quit_round;
  });
}

void quit_program_unattended(App& app) {
  if (app.quitting) {
    // A question already on screen would stop the clock: the system's request does not wait.
    app.quit_unattended = true;
    const unsigned round = ++app.quit_round;
    app.platform().shell->post_to_main_after(kQuitPageTime, [&app, round] {
      if (app.quitting && app.quit_round == round) app.platform().shell->exit(0);
    });
    return;
  }
  app.quit_unattended = true;
  quit_program(app);
}

void add_page_lifecycle_handlers(App& app, platform::WindowHandlers& handlers) {
  handlers.page_closed = [&app](const std::string& url) {
    if (!page_close_closes_window(url, app.settings())) return;
    if (platform::Window* window = app.main_window()) app.window_state().close_requested(*window);
    (void)hide_on_close(app);
  };
  handlers.script_dialog = [&app](const platform::ScriptDialogRequest& request) {
    platform::ScriptDialogAnswer answer = answer_script_dialog(request);
    if (request.quitting && app.quit_unattended && request.kind == platform::ScriptDialogKind::BeforeUnload)
      answer.ask = false;
    // The user answers now; the quit's clock would otherwise end the program under the question.
    // Not at the system's request, which does not wait.
    if (answer.ask && request.quitting && app.quitting && !app.quit_unattended) ++app.quit_round;
    return answer;
  };
}

}  // namespace zelk
