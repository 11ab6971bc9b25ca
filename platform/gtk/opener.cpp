// GIO picks the handler registered for the address's scheme and starts it with the address as
// one argument: no shell ever parses it.
#include "platform/gtk/opener.h"

#include <gio/gio.h>

namespace zelk::platform::gtk {

Status GtkOpener::open(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return ok();
  return fail(error ? error->message : "no handler for the address");
}

}  // namespace zelk::platform::gtk
