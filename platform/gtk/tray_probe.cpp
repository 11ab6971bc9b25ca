// The tray host check: one NameHasOwner call to the bus daemon with a short timeout.
#include "platform/gtk/tray_probe.h"

#include <gio/gio.h>

namespace zelk::platform::gtk {

namespace {

constexpr int kCallTimeoutMs = 1000;
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

}  // namespace

bool GtkTrayProbe::host_available() const {
  GObjectPtr<GDBusConnection> connection;
  {
    std::lock_guard lock(mutex_);
    if (!connection_)
      connection_ = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!connection_) return false;
    connection = retain(connection_.get());
  }
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  return owned;
}

}  // namespace zelk::platform::gtk
