// The Windows backend put together.
#include <memory>

#include "platform/platform.h"
#include "platform/win32/dialogs.h"
#include "platform/win32/files.h"
#include "platform/win32/global_shortcuts.h"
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
  // The pages in WebView2; a test build hosts them in a stand-in instead, as Wine has no
  // WebView2 runtime.
  platform.windows = std::make_unique<win32::Win32WindowList>(
      main_thread,
      win32::WebviewOptions{.app_id = options.app_id,
                            .embedded_scheme = options.embedded_scheme,
                            .embedded_file = options.embedded_file,
                            .icon_png = options.window_icon_png},
      options.stand_in_page_host);
  platform.single_instance = std::make_unique<win32::Win32SingleInstance>(options.app_id);
  platform.files = std::make_unique<win32::Win32Files>(options.app_id);
  platform.opener = std::make_unique<win32::Win32Opener>();
  platform.global_shortcuts = std::make_unique<win32::Win32GlobalShortcuts>();
  platform.launch_at_login =
      std::make_unique<win32::Win32LaunchAtLogin>(executable ? win32::text_from_path(*executable) : std::string());
  platform.self_update = std::move(self_update);
  platform.launcher_count = std::make_unique<win32::Win32LauncherCount>();
  platform.random = std::make_unique<win32::Win32Random>();
  return platform;
}

}  // namespace zelk::platform
