// The Linux backend's assembly: every facility built, none of them started. Nothing here
// touches the display or the bus, so a second copy of the program stays quick.
#include "platform/platform.h"

#include <memory>

#include "platform/gtk/files.h"
#include "platform/gtk/notifications.h"
#include "platform/gtk/opener.h"
#include "platform/gtk/shell.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/tray_probe.h"
#include "platform/gtk/windows.h"

namespace zelk::platform {

Platform create_platform(const BackendOptions& options) {
  auto shell = std::make_unique<gtk::GtkShell>(options);
  auto windows = std::make_unique<gtk::GtkWindows>(options, *shell);
  Platform platform;
  platform.shell = std::move(shell);
  platform.windows = std::move(windows);
  platform.single_instance = std::make_unique<gtk::GtkSingleInstance>(options.app_id);
  platform.files = std::make_unique<gtk::GtkFiles>(options.app_id);
  platform.opener = std::make_unique<gtk::GtkOpener>();
  platform.notifications = std::make_unique<gtk::GtkNotifications>(options);
  platform.tray = std::make_unique<gtk::GtkTrayProbe>();
  return platform;
}

}  // namespace zelk::platform
