// The Windows backend put together: the facilities a copy has from the start, and the desktop
// facilities that the shell's init() makes once the thread's windows and COM are there.
#include <memory>

#include "platform/platform.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/files.h"
#include "platform/win32/global_shortcuts.h"
#include "platform/win32/http_client.h"
#include "platform/win32/launcher_count.h"
#include "platform/win32/notifications.h"
#include "platform/win32/opener.h"
#include "platform/win32/random.h"
#include "platform/win32/registry.h"
#include "platform/win32/self_update.h"
#include "platform/win32/shell.h"
#include "platform/win32/single_instance.h"
#include "platform/win32/text.h"
#include "platform/win32/tray.h"
#include "platform/win32/window_list.h"

namespace zelk::platform {

namespace {

// The facilities that need the thread's windows and COM, made by the shell's init().
Desktop create_desktop(const BackendOptions& options, win32::Win32Shell& shell) {
  Desktop desktop;
  auto tray = std::make_unique<win32::Win32Tray>();
  desktop.dialogs = std::make_unique<win32::Win32Dialogs>(shell);
  desktop.notifications = std::make_unique<win32::Win32Notifications>(*tray);
  desktop.tray = std::move(tray);
  // The pages in WebView2; a test build hosts them in a stand-in instead, as Wine has no
  // WebView2 runtime.
  desktop.windows = std::make_unique<win32::Win32WindowList>(
      shell,
      win32::WebviewOptions{.app_id = options.app_id,
                            .embedded_scheme = options.embedded_scheme,
                            .embedded_file = options.embedded_file,
                            .icon_png = options.window_icon_png,
                            .developer_tools = options.developer_tools},
      options.stand_in_page_host);
  desktop.opener = std::make_unique<win32::Win32Opener>();
  desktop.global_shortcuts = std::make_unique<win32::Win32GlobalShortcuts>();
  desktop.launcher_count = std::make_unique<win32::Win32LauncherCount>();
  return desktop;
}

}  // namespace

Platform create_platform(const BackendOptions& options) {
  Platform platform;
  platform.shell = std::make_unique<win32::Win32Shell>(
      [options](win32::Win32Shell& shell) { return create_desktop(options, shell); });
  auto self_update = std::make_unique<win32::Win32SelfUpdate>();
  const auto executable = self_update->executable();
  platform.single_instance = std::make_unique<win32::Win32SingleInstance>(options.app_id);
  platform.files = std::make_unique<win32::Win32Files>(options.app_id);
  platform.launch_at_login =
      std::make_unique<win32::Win32LaunchAtLogin>(executable ? win32::text_from_path(*executable) : std::string());
  platform.self_update = std::move(self_update);
  platform.random = std::make_unique<win32::Win32Random>();
  platform.http = std::make_unique<win32::Win32HttpClients>();
  return platform;
}

}  // namespace zelk::platform
