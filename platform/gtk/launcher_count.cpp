// The LauncherEntry signal and its Query method. The bus is reached on the first count; until
// then a dock has nothing to show.
#include "platform/gtk/launcher_count.h"
#include "platform/gtk/session_bus.h"

#include <utility>

namespace zelk::platform::gtk {

namespace {

// Named on each Update signal that send() emits; it has to be the same name that kXml declares for
// the registered object.
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kXml = R"(<node>
  <interface name="com.canonical.Unity.LauncherEntry">
    <method name="Query"><arg type="a{sv}" direction="out"/></method>
    <signal name="Update"><arg type="s"/><arg type="a{sv}"/></signal>
  </interface>
</node>)";

bool path_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string launcher_app_uri(const std::string& app_id) { return "application://" + app_id + ".desktop"; }

// Each dot starts a new path element, and a character that D-Bus does not allow in a path becomes
// an underscore: "org.example.my-app" gives "/org/example/my_app/launcher". Leading and doubled
// dots add nothing, as a path may not hold empty elements.
std::string launcher_object_path(const std::string& app_id) {
  std::string path = "/";
  for (char c : app_id) {
    if (c == '.') {
      if (path.back() != '/') path.push_back('/');
    } else {
      path.push_back(path_char(c) ? c : '_');
    }
  }
  // A trailing dot leaves a slash to drop. The root's own slash stays, so an empty identifier
  // gives "/launcher".
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + (path.size() > 1 ? "/launcher" : "launcher");
}

GtkLauncherCount::GtkLauncherCount(const BackendOptions& options)
    : app_uri_(launcher_app_uri(options.app_id)),
      path_(launcher_object_path(options.app_id)),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

// The flag and the cancellable deal with a bus answer still on its way, whose callback holds this
// object. The D-Bus object goes too, since it was registered with this as its data.
GtkLauncherCount::~GtkLauncherCount() {
  *alive_ = false;
  g_cancellable_cancel(cancellable_.get());
  if (object_id_ != 0) g_dbus_connection_unregister_object(connection_.get(), object_id_);
}

void GtkLauncherCount::connect() {
  connecting_ = true;
  join_session_bus(cancellable_.get(), alive_,
                   [this](GObjectPtr<GDBusConnection> bus, const GError*) { connected(bus.release()); });
}

void GtkLauncherCount::connected(GDBusConnection* connection) {
  connecting_ = false;
  connection_ = GObjectPtr<GDBusConnection>::adopt(connection);
  // No bus is no lasting failure: the next set_count() sees no_bus_ and tries again.
  if (!connection_) {
    no_bus_ = true;
    return;
  }
  static const GDBusInterfaceVTable vtable = {&GtkLauncherCount::method_call, nullptr, nullptr, {}};
  g_autoptr(GDBusNodeInfo) info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  // Registered before the signal goes out, so a dock that hears Update can already call Query. An
  // id of 0 means that registration failed, and the destructor then has nothing to undo.
  object_id_ = g_dbus_connection_register_object(connection_.get(), path_.c_str(), info->interfaces[0], &vtable,
                                                 this, nullptr, nullptr);
  (void)send();
}

// Returns a floating variant that the caller's "@a{sv}" takes over. A count of 5 is shown; 0 or
// less is sent with count-visible false.
GVariant* GtkLauncherCount::properties() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "count", g_variant_new_int64(count_));
  g_variant_builder_add(&builder, "{sv}", "count-visible", g_variant_new_boolean(count_ > 0 ? TRUE : FALSE));
  return g_variant_builder_end(&builder);
}

void GtkLauncherCount::method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                   GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
  if (g_strcmp0(method, "Query") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    return;
  }
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(@a{sv})", static_cast<GtkLauncherCount*>(self)->properties()));
}

// Stored before anything else, so that connected() sends the latest count and Query answers with
// it. While the bus is being reached, ok means kept for later, not sent.
Status GtkLauncherCount::set_count(std::int64_t count) {
  count_ = count;
  if (connection_) return send();
  // A session without a bus is asked again: a try costs nothing there.
  if (no_bus_) {
    // Cleared before the new try, so that connected() can set it again if that one fails too.
    no_bus_ = false;
    connect();
    return fail("no session bus");
  }
  if (!connecting_) connect();
  return ok();
}

Status GtkLauncherCount::send() {
  g_autoptr(GError) error = nullptr;
  const bool sent = g_dbus_connection_emit_signal(connection_.get(), nullptr, path_.c_str(), kInterface, "Update",
                                                  g_variant_new("(s@a{sv})", app_uri_.c_str(), properties()), &error);
  if (!sent) {
    std::string message = error ? error->message : "the signal was not sent";
    return fail(std::move(message));
  }
  return ok();
}

}  // namespace zelk::platform::gtk
