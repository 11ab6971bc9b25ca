// The Linux backend's assembly. The instance lock, the data files, the updater's and launch at
// sign-in's parts are built here; the shell makes the rest (GTK, WebKit, the session bus) when it
// is initialised, that is once this copy knows it is the first: a copy that does not start the
// desktop never touches the display, the bus or the toolkit.
#include "platform/platform.h"

#include <glib.h>

#include <memory>

#include "platform/gtk/desktop_module.h"
#include "platform/gtk/files.h"
#include "platform/gtk/http_client.h"
#include "platform/gtk/self_update.h"
#include "platform/gtk/launch_at_login.h"
#include "platform/gtk/random.h"
#include "platform/gtk/single_instance.h"

namespace zelk::platform {

Platform create_platform(const BackendOptions& options) {
  // Views that paint on the CPU need no GL in this process before the first view, which would
  // take a seventh of a second before the web process can start. Set now, before any thread
  // exists; a value the user set stays.
  if (options.web_engine.hardware_acceleration == WebEngineOptions::Acceleration::Never)
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);

  Platform platform;
  platform.shell = gtk::create_shell(options);
  platform.single_instance = std::make_unique<gtk::GtkSingleInstance>(options.app_id);
  platform.files = std::make_unique<gtk::GtkFiles>(options.app_id);
  platform.self_update = std::make_unique<gtk::GtkSelfUpdate>();
  platform.launch_at_login = std::make_unique<gtk::GtkLaunchAtLogin>(options.app_id);
  platform.random = std::make_unique<gtk::GtkRandom>();
  platform.http = std::make_unique<gtk::GtkHttpClients>(options.test_ca_file);
  return platform;
}

}  // namespace zelk::platform
