// The launcher count for docks and task managers: com.canonical.Unity.LauncherEntry's Update
// signal on the session bus for the program's desktop entry, and its Query method for docks
// that start later. The bus is reached without waiting: a count set meanwhile is sent once it is.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/launcher_count.h"
#include "platform/platform.h"

namespace zelk::platform::gtk {

// "application://<app id>.desktop"
std::string launcher_app_uri(const std::string& app_id);
// The object path the entry is served at: the identifier's parts as path elements.
std::string launcher_object_path(const std::string& app_id);

class GtkLauncherCount final : public LauncherCount {
 public:
  explicit GtkLauncherCount(const BackendOptions& options);
  ~GtkLauncherCount() override;
  GtkLauncherCount(const GtkLauncherCount&) = delete;
  GtkLauncherCount& operator=(const GtkLauncherCount&) = delete;

  Status set_count(std::int64_t count) override;

 private:
  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant*, GDBusMethodInvocation* invocation, gpointer self);
  void connect();
  void connected(GDBusConnection* connection);
  Status send();
  GVariant* properties() const;

  std::string app_uri_;
  std::string path_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  GObjectPtr<GCancellable> cancellable_;
  bool connecting_ = false;
  bool no_bus_ = false;
  GObjectPtr<GDBusConnection> connection_;
  guint object_id_ = 0;
  std::int64_t count_ = 0;
};

}  // namespace zelk::platform::gtk
