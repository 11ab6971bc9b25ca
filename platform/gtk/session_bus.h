// Joining the session bus without waiting: every facility that talks on the bus starts this way.
#pragma once

#include <functional>
#include <memory>

#include "platform/gtk/gobject_ptr.h"

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;

namespace zelk::platform::gtk {

// Asks for the session bus connection; `done` gets it (empty, with the error, when there is
// none) on the main thread, unless `alive` has turned false by then or `cancellable` was
// cancelled (the facility that asked is gone).
void join_session_bus(GCancellable* cancellable, std::shared_ptr<bool> alive,
                      std::function<void(GObjectPtr<GDBusConnection>, const GError*)> done);

}  // namespace zelk::platform::gtk
