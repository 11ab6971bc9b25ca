// Chooses the shortcut backend at the first registration and hands every report to the one
// handler.
#include "platform/gtk/global_shortcuts.h"

#include <gio/gio.h>

#include <cstdlib>

#include "platform/gtk/portal_shortcuts.h"
#include "platform/gtk/shortcut_keys.h"
#include "platform/gtk/x11_shortcuts.h"

namespace zelk::platform::gtk {

GtkGlobalShortcuts::GtkGlobalShortcuts(const BackendOptions& options) : app_id_(options.app_id) {}

GtkGlobalShortcuts::~GtkGlobalShortcuts() = default;

Result<Shortcut> GtkGlobalShortcuts::parse(std::string_view accelerator) const { return parse_accelerator(accelerator); }

void GtkGlobalShortcuts::choose_backend() {
  if (chosen_) return;
  chosen_ = true;
  auto report = [this](const Shortcut& shortcut, const ShortcutEvent& event) { this->report(shortcut, event); };
  // X grabs in a Wayland session see keys only while an Xwayland window has the focus, so the
  // portal comes first there.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') {
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    PortalShortcuts::register_app(bus.get(), app_id_);
    if (bus && PortalShortcuts::offered(bus.get())) {
      portal_ = std::make_unique<PortalShortcuts>(std::move(bus), report);
      return;
    }
  }
  x11_ = std::make_unique<X11Shortcuts>(report);
}

void GtkGlobalShortcuts::register_shortcut(const Shortcut& shortcut, const ShortcutPurpose& purpose, Done done) {
  choose_backend();
  if (portal_) return portal_->bind(shortcut, purpose, std::move(done));
  done(x11_->grab(shortcut));
}

Status GtkGlobalShortcuts::unregister_shortcut(const Shortcut& shortcut) {
  if (portal_) return portal_->unbind(shortcut);
  if (x11_) return x11_->ungrab(shortcut);
  return fail("not registered");
}

void GtkGlobalShortcuts::set_handler(Handler handler) { handler_ = std::move(handler); }

void GtkGlobalShortcuts::report(const Shortcut& shortcut, const ShortcutEvent& event) {
  if (handler_) handler_(shortcut, event);
}

}  // namespace zelk::platform::gtk
