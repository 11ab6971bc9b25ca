// The start-up sequence: the command-line scan, the facilities in their fixed order, the
// program's state, building (single instance first, then the window-state file), the event
// loop, and what happens at exit.
#include "src/program/run.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <utility>
#include <variant>

#include "src/app/app.h"
#include "src/base/utf8_path.h"
#include "src/hotkeys/voice_hotkeys.h"
#include "src/launch/command_line.h"
#include "platform/common/instance_message.h"
#include "src/launch/launch.h"
#include "src/notify/notify.h"
#include "src/page/page_keys.h"
#include "src/program/commands.h"
#include "src/program/program_state.h"
#include "src/updater/exchange.h"
#include "src/updater/updater.h"
#include "src/window/main_window.h"
#include "src/window/tray.h"
#include "src/window/window_lifecycle.h"
#include "src/window/window_state.h"

namespace zelk {

int run(platform::Platform& platform, const std::vector<std::string>& args) {
  // Questions answered at once: no hand-over to a running copy, no toolkit.
  switch (command_line_request(args)) {
    case CommandLineRequest::Version:
      std::cout << version_text(settings().executable_name, settings().version) << std::flush;
      return 0;
    case CommandLineRequest::Help:
      std::cout << help_text(settings().executable_name) << std::flush;
      return 0;
    case CommandLineRequest::SelfCheck:
      if (auto loaded = platform.self_update->load_program_modules(); !loaded) return start_failure(loaded.error());
      std::cout << version_text(settings().executable_name, settings().version) << std::flush;
      return 0;
    case CommandLineRequest::Start:
      break;
  }

  const bool start_minimized = scan_start_minimized(args);
  ProgramState state(platform, settings());
  App& app = state.app();
  app.set_command_line(args);

  // Facilities, in this order: single instance (its callback shows the main window), window
  // state, self-update, message dialogs, open-in-browser, desktop notifications, global
  // shortcuts (with the voice hotkey handler), launch at login (with "--minimized").
  // Each is initialised below, in the same order, while the program is built; launch at login
  // gets what it registers now, the desktop facilities their handlers once the shell has made
  // them.
  platform.launch_at_login->configure(
      {.app_name = app.settings().product_name, .args = {std::string(kMinimizedSwitch)}});

  // Building. A second copy hands its command line over and ends here, before any window,
  // tray icon or hotkey exists and before the toolkit is initialised. (The executable has
  // usually done this before loading the program: then this copy is the first.)
  auto role = platform.single_instance->acquire(
      platform::encode_instance_message(working_directory(), args), kHandover,
      [&app](const platform::IncomingMessage& message) {
        auto request = platform::decode_instance_request(message.kind, message.bytes);
        if (!request) return;
        // The setup program asks before it replaces or removes the program's files.
        if (std::holds_alternative<platform::QuitRequest>(*request)) {
          quit_program(app);
          return;
        }
        // The second copy's working directory and arguments make no difference.
        show_main_window(app);
      });
  if (!role) return start_failure(role.error());
  if (*role == platform::InstanceRole::Second) return 0;

  app.window_state().load();
  app.page_zoom().load();

  // What updates cut short left beside the program folder goes, in the background.
  updater::remove_leftovers_at_start(app);

  // The self-update facility refuses settings it cannot work with (an endpoint that is not
  // https, a public key that does not decode).
  if (auto usable = updater::check_update_settings(app.settings()); !usable) {
    platform.single_instance->release();
    return start_failure(usable.error());
  }

  auto desktop = platform.shell->init();
  if (!desktop) {
    platform.single_instance->release();
    return start_failure(desktop.error());
  }
  platform.add_desktop(std::move(*desktop));
  // Before the loop runs, so before any key can be reported. (The notification-click listener
  // follows in setup_app, before the main window exists.)
  platform.global_shortcuts->set_handler(
      [&app](const platform::Shortcut& shortcut, const platform::ShortcutEvent& event) {
        hotkeys::on_hotkey_event(app, shortcut, event);
      });

  std::optional<platform::Error> setup_error;
  const int code = platform.shell->run(
      [&] {
        if (auto done = setup_app(app, start_minimized); !done) {
          setup_error = done.error();
          platform.shell->exit(1);
          return;
        }
        // Started, the window shown: the program that installed this one may let go of the
        // previous version. After what the loop has queued, so the window is on its way.
        platform.shell->post_to_main([&platform] { platform.self_update->report_started(); });
      },
      [&] {
        // The window's place first: at a sign-out this runs while the system waits, and a task
        // that takes its time to stop (a download under way) must not cost it.
        // A quit that let the page go wrote the state before it hid the window.
        if (!setup_error && !app.quitting) app.window_state().save(*platform.windows);
        app.tasks().stop();
        platform.single_instance->release();
      });
  if (!setup_error) setup_error = app.take_failure();
  if (setup_error) return start_failure(*setup_error);
  // An update's restart: the window state is written and the instance released by now, so the
  // next program becomes the first copy. This one leaves the desktop first: while it waits for
  // the next one to start, no window of it stands frozen on the screen, and the tray and the
  // keys are free for the next.
  if (auto after_exit = app.take_after_exit()) {
    platform.close_desktop();
    after_exit();
  }
  return code;
}

platform::Status setup_app(App& app, bool start_minimized) {
  auto& platform = app.platform();

  // The application identity comes first, before any window or notification exists.
  (void)platform.shell->set_app_identity(app.settings().identifier);

  // Then the notification-click listener, before the main window exists.
  platform.notifications->set_action_listener(
      [&app](const platform::NotificationAction& report) { notify::on_notification_action(app, report); });

  // The window state is written a moment after each change of the window, so that it is on
  // disk however the program ends; and, when the display goes away under the program, as the
  // changes left it.
  app.window_state().write_after_changes(
      *platform.windows, [&app, &platform](std::chrono::milliseconds delay, std::function<void()> write) {
        // Not while a quit lets the page go: it wrote the state before it hid the window.
        platform.shell->post_to_main_after(delay, [&app, write = std::move(write)] {
          if (!app.quitting) write();
        });
      });
  platform.shell->set_display_lost_handler([&app] { app.window_state().save_known(); });
  platform.shell->set_quit_handler([&app] { quit_program_unattended(app); });

  // The main window with its navigation, new-window, page-load and permission handlers, and
  // its close handler; then the post-creation size correction.
  ZELK_TRY_ASSIGN(auto window,
                  create_main_window(app, start_minimized, [&app](platform::CommandCall call) {
                    dispatch_command(app, app.settings().main_label, std::move(call));
                  }));
  apply_post_creation_correction(*window);
  // A saved or default size taller or wider than the screen's free area is cut to it.
  fit_main_window(*window, false);

  // Then the tray, and last the scheduled update checks, which run in the background (after
  // the word that an installed update was put back, when it was).
  ZELK_TRY(build_tray(app));
  updater::notice_undone_update(app);
  updater::start_update_checks(app);
  return {};
}

}  // namespace zelk
