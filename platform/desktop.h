// The desktop facilities: what needs the display, the toolkit or the session bus. The shell's
// init() makes them, once this copy knows it is the first; before that they do not exist, so
// that a copy that never starts the desktop touches none of it.
#pragma once

#include <memory>

#include "platform/dialogs.h"
#include "platform/global_shortcuts.h"
#include "platform/launcher_count.h"
#include "platform/notifications.h"
#include "platform/opener.h"
#include "platform/tray.h"
#include "platform/window_list.h"

namespace zelk::platform {

struct Desktop {
  std::unique_ptr<Windows> windows;
  std::unique_ptr<Opener> opener;
  std::unique_ptr<Notifications> notifications;
  std::unique_ptr<Tray> tray;
  std::unique_ptr<GlobalShortcuts> global_shortcuts;
  std::unique_ptr<Dialogs> dialogs;
  std::unique_ptr<LauncherCount> launcher_count;
};

}  // namespace zelk::platform
