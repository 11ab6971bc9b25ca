// The tray host check: a watch on the watcher's bus name, which the bus daemon reports on
// without being asked each time.
#include "platform/gtk/tray_probe.h"

namespace zelk::platform::gtk {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

using Presence = std::shared_ptr<std::atomic<bool>>;

}  // namespace

GtkTrayProbe::GtkTrayProbe() {
  // The callbacks hold the flag, not the probe: one already queued may run after it is gone.
  watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) { static_cast<Presence*>(data)->get()->store(true); },
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<Presence*>(data)->get()->store(false); },
      new Presence(present_), [](gpointer data) { delete static_cast<Presence*>(data); });
}

GtkTrayProbe::~GtkTrayProbe() {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
}

}  // namespace zelk::platform::gtk
