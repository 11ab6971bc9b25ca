// The Windows backend put together, and launch at sign-in over the real registry.
#include <memory>

#include "platform/platform.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/files.h"
#include "platform/win32/global_shortcuts.h"
#include "platform/win32/http_client.h"
#include "platform/win32/main_window.h"
#include "platform/win32/notifications.h"
#include "platform/win32/opener.h"
#include "platform/win32/random.h"
#include "platform/win32/registry.h"
#include "platform/win32/self_update.h"
#include "platform/win32/shell.h"
#include "platform/win32/single_instance.h"
#include "platform/win32/tray.h"
#include "platform/win32/webview_window.h"
#include "src/base/utf8_path.h"

namespace zelk::platform {

namespace {

// The registry and the run-value logic over it, for this program's file.
class Win32LaunchAtLogin final : public LaunchAtLogin {
 public:
  explicit Win32LaunchAtLogin(std::string executable) : logic_(registry_, std::move(executable)) {}
  void configure(LoginLaunch launch) override { logic_.configure(std::move(launch)); }
  Result<bool> is_enabled() override { return logic_.is_enabled(); }
  Status enable() override { return logic_.enable(); }
  Status disable() override { return logic_.disable(); }

 private:
  win32::Win32Registry registry_;
  RegistryLaunchAtLogin logic_;
};

// The taskbar has no count for a program like this one: a number on the button is offered only
// to packaged applications (the badge notifications need a package identity), and what
// ITaskbarList3 offers is the overlay, which the core sets with the counted text as its
// description. So the count is already on the button, as the dot and its words.
class NoLauncherCount final : public LauncherCount {
 public:
  Status set_count(std::int64_t) override { return ok(); }
};

}  // namespace

Platform create_platform(const BackendOptions& options) {
  Platform platform;
  auto shell = std::make_unique<win32::Win32Shell>();
  platform::Shell& main_thread = *shell;
  auto tray = std::make_unique<win32::Win32Tray>();
  auto self_update = std::make_unique<win32::Win32SelfUpdate>();
  const auto executable = self_update->executable();
  platform.dialogs = std::make_unique<win32::Win32Dialogs>(*shell);
  platform.notifications = std::make_unique<win32::Win32Notifications>(*tray);
  platform.shell = std::move(shell);
  platform.tray = std::move(tray);
  // The pages in WebView2; a test build hosts them in a stand-in instead (see main_window.h),
  // as Wine has no WebView2 runtime.
  if (options.stand_in_page_host) {
    platform.windows = std::make_unique<win32::Win32Windows>(true, options.window_icon_png);
  } else {
    platform.windows = std::make_unique<win32::WebviewWindows>(
        main_thread, win32::WebviewOptions{.app_id = options.app_id,
                                           .embedded_scheme = options.embedded_scheme,
                                           .embedded_file = options.embedded_file,
                                           .icon_png = options.window_icon_png});
  }
  platform.single_instance = std::make_unique<win32::Win32SingleInstance>(options.app_id);
  platform.files = std::make_unique<win32::Win32Files>(options.app_id);
  platform.opener = std::make_unique<win32::Win32Opener>();
  platform.global_shortcuts = std::make_unique<win32::Win32GlobalShortcuts>();
  platform.launch_at_login =
      std::make_unique<Win32LaunchAtLogin>(executable ? utf8_from_path(*executable) : std::string());
  platform.self_update = std::move(self_update);
  platform.launcher_count = std::make_unique<NoLauncherCount>();
  platform.random = std::make_unique<win32::Win32Random>();
  platform.http = std::make_unique<win32::Win32HttpClients>();
  return platform;
}

}  // namespace zelk::platform
