// Whether the session has a tray host: a StatusNotifierWatcher owning its name on the session
// bus.
#pragma once

#include <gio/gio.h>

#include <mutex>

#include "platform/gtk/gobject_ptr.h"

namespace zelk::platform::gtk {

class GtkTrayProbe {
 public:
  // Asks the bus each time (a host may come and go); connects on first use.
  bool host_available() const;

 private:
  mutable std::mutex mutex_;
  mutable GObjectPtr<GDBusConnection> connection_;
};

}  // namespace zelk::platform::gtk
