// Everything the core gets from the machine, built by the backend linked into the program.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/global_shortcuts.h"
#include "platform/http_client.h"
#include "platform/launch_at_login.h"
#include "platform/launcher_count.h"
#include "platform/notifications.h"
#include "platform/opener.h"
#include "platform/page_editing.h"
#include "platform/random.h"
#include "platform/self_update.h"
#include "platform/shell.h"
#include "platform/single_instance.h"
#include "platform/tray.h"
#include "platform/window_list.h"

namespace zelk::platform {

// How the web engine is run: product decisions that the backend applies as given.
struct WebEngineOptions {
  enum class Acceleration { Never, OnDemand, Always };
  Acceleration hardware_acceleration = Acceleration::OnDemand;  // GPU compositing
  bool page_cache = true;          // keep left pages for going back to them
  bool keep_disk_cache = true;     // a model that keeps the HTTP disk cache (else a viewer's)
  // The web process's memory limit and the fractions of it at which it gives memory back
  // (gently, then strictly). 0: the engine's own defaults.
  unsigned memory_limit_mib = 0;
  double conservative_threshold = 0;
  double strict_threshold = 0;
};

struct BackendOptions {
  std::string app_id;           // names the data folders, the instance lock and the desktop entry
  std::string product_name;
  std::string embedded_scheme;  // addresses under it are served from `embedded_file`
  // The content of an embedded file by its path ("/index.html"), or nothing.
  std::function<std::optional<std::string>(std::string_view path)> embedded_file;
  std::string_view window_icon_png;  // the window icon, PNG bytes; empty: no icon
  std::string notification_open_label;  // the label of a notification's click action where a server shows it as a button
  std::string test_ca_file;     // extra trusted CA (test and demo builds); empty: system trust only
  bool mock_capture_devices = false;
  // The spell checker's languages from the user's locale names, most wanted first.
  std::function<std::vector<std::string>(const std::vector<std::string>& locale_names)> spelling_languages;
  // The page's context menu, spelling suggestions and undo/redo keys.
  PageEditing page_editing;
  WebEngineOptions web_engine;
  // The engine's developer tools (test builds); a release build has none.
  bool developer_tools = false;
  // Test builds: each message dialog also carries its text as a window property, and the page's
  // context menu its entries' labels, for the desktop tests to read.
  bool expose_dialog_text = false;
  // Test builds: where the program has no webview runtime (Windows builds so far), pages are
  // hosted in a stand-in that loads nothing, so that everything around the page can run.
  bool stand_in_page_host = false;
};

struct Platform {
  Platform() = default;
  Platform(Platform&&) = default;
  Platform& operator=(Platform&&) = default;
  ~Platform() { close_desktop(); }

  // Puts in place the desktop facilities that the shell's init() made.
  void add_desktop(Desktop desktop) {
    windows = std::move(desktop.windows);
    opener = std::move(desktop.opener);
    notifications = std::move(desktop.notifications);
    tray = std::move(desktop.tray);
    global_shortcuts = std::move(desktop.global_shortcuts);
    dialogs = std::move(desktop.dialogs);
    launcher_count = std::move(desktop.launcher_count);
  }

  // After the shell's run() has returned: the program leaves the desktop before the process
  // ends. Its windows, tray icon, global shortcuts and names on the bus go, and the shell sees
  // their going through to the display. For work that keeps the process alive after the loop
  // (waiting for the next program after an update), which would otherwise leave a window
  // standing frozen on the screen and the keys held. Also when the platform goes.
  void close_desktop() {
    const bool open = windows != nullptr;
    // The order the facilities depend on: the windows go before the shell.
    global_shortcuts.reset();
    dialogs.reset();
    launcher_count.reset();
    tray.reset();
    notifications.reset();
    opener.reset();
    windows.reset();
    if (open && shell) shell->close_desktop();
  }

  std::unique_ptr<Shell> shell;
  // The desktop facilities: from the shell's init() on (see platform/desktop.h).
  std::unique_ptr<Windows> windows;
  std::unique_ptr<SingleInstance> single_instance;
  std::unique_ptr<Files> files;
  std::unique_ptr<Opener> opener;
  std::unique_ptr<Notifications> notifications;
  std::unique_ptr<Tray> tray;
  std::unique_ptr<GlobalShortcuts> global_shortcuts;
  std::unique_ptr<Dialogs> dialogs;
  std::unique_ptr<SelfUpdate> self_update;
  std::unique_ptr<LaunchAtLogin> launch_at_login;
  std::unique_ptr<LauncherCount> launcher_count;
  std::unique_ptr<Random> random;
  std::unique_ptr<HttpClients> http;
};

// Defined by the backend.
Platform create_platform(const BackendOptions& options);

}  // namespace zelk::platform
