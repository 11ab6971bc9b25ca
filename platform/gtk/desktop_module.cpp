// The desktop module's assembly: the shell and the facilities that need GTK, WebKit or the
// session bus, which it makes once the toolkit is initialised.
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

std::unique_ptr<Shell> create_shell(const BackendOptions& options) {
  return std::make_unique<GtkShell>(options, [options](GtkShell& shell) {
    Desktop desktop;
    desktop.windows = std::make_unique<GtkWindowList>(options, shell);
    desktop.opener = std::make_unique<GtkOpener>();
    desktop.notifications = std::make_unique<GtkNotifications>(options);
    desktop.tray = std::make_unique<GtkTray>(options);
    desktop.global_shortcuts = std::make_unique<GtkGlobalShortcuts>(options);
    desktop.dialogs = std::make_unique<GtkDialogs>(options.expose_dialog_text);
    desktop.launcher_count = std::make_unique<GtkLauncherCount>(options);
    return desktop;
  });
}

}  // namespace zelk::platform::gtk
