// The desktop module's assembly: the facilities that need GTK, WebKit or the session bus.
#include "platform/gtk/desktop_module.h"

#include <memory>

#include "platform/gtk/global_shortcuts.h"
#include "platform/gtk/dialogs.h"
#include "platform/gtk/launcher_count.h"
#include "platform/gtk/notifications.h"
#include "platform/gtk/opener.h"
#include "platform/gtk/shell.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/window_list.h"

namespace zelk::platform::gtk {

void create_desktop_facilities(const BackendOptions& options, Platform& platform) {
  auto shell = std::make_unique<GtkShell>(options);
  platform.windows = std::make_unique<GtkWindowList>(options, *shell);
  platform.shell = std::move(shell);
  platform.opener = std::make_unique<GtkOpener>();
  platform.notifications = std::make_unique<GtkNotifications>(options);
  platform.tray = std::make_unique<GtkTray>(options);
  platform.global_shortcuts = std::make_unique<GtkGlobalShortcuts>(options);
  platform.dialogs = std::make_unique<GtkDialogs>(options.expose_dialog_text);
  platform.launcher_count = std::make_unique<GtkLauncherCount>(options);
}

}  // namespace zelk::platform::gtk
