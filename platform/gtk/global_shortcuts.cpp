// Chooses the shortcut backend at the first registration and hands every report to the one
// handler.
#include "platform/gtk/global_shortcuts.h"

#include <gio/gio.h>

#include <cstdlib>
#include <utility>

#include "platform/gtk/portal_shortcuts.h"
#include "platform/gtk/shortcut_keys.h"
#include "platform/gtk/x11_shortcuts.h"

namespace zelk::platform::gtk {

namespace {

// Joining the bus and the portal's answer together; a little more than the portal's call limit.
constexpr guint kChoiceTimeoutMs = 6000;

}  // namespace

GtkGlobalShortcuts::GtkGlobalShortcuts(const BackendOptions& options)
    : app_id_(options.app_id), cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

GtkGlobalShortcuts::~GtkGlobalShortcuts() {
  // The answers on their way find the flag down; registrations still waiting are dropped.
  *alive_ = false;
  g_cancellable_cancel(cancellable_.get());
}

// The key is its input event code; the identifier keeps modifiers and key apart, so every
// combination has its own.
Result<Shortcut> GtkGlobalShortcuts::shortcut_for(const KeyCombination& combination) const {
  if ((combination.modifiers & ~kShortcutModifiers) != 0) return fail("unknown modifiers");
  const auto key = input_code(combination.code);
  if (!key) return fail("unknown key");
  return Shortcut{.modifiers = combination.modifiers, .id = combination.modifiers << 16 | *key, .key = *key};
}

void GtkGlobalShortcuts::choose_backend() {
  choosing_ = true;
  // X grabs in a Wayland session see keys only while an Xwayland window has the focus, so the
  // portal comes first there.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland == nullptr || *wayland == '\0') return chose({});

  struct Step {
    std::shared_ptr<bool> alive;
    GtkGlobalShortcuts* self;
  };
  // Joining the bus has no time limit of its own: past this the X server it is.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kChoiceTimeoutMs,
      [](gpointer data) -> gboolean {
        auto* step = static_cast<Step*>(data);
        if (*step->alive && !step->self->chosen_) step->self->chose({});
        return G_SOURCE_REMOVE;
      },
      new Step{alive_, this}, [](gpointer data) { delete static_cast<Step*>(data); });
  g_bus_get(
      G_BUS_TYPE_SESSION, cancellable_.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Step> step(static_cast<Step*>(data));
        auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
        if (!*step->alive || step->self->chosen_) return;
        GtkGlobalShortcuts* self = step->self;
        if (!bus) return self->chose({});
        GDBusConnection* asked = bus.get();
        PortalShortcuts::ask_offered(
            asked, self->app_id_, self->cancellable_.get(),
            [alive = step->alive, self, bus = std::make_shared<GObjectPtr<GDBusConnection>>(std::move(bus))](bool offered) {
              if (!*alive || self->chosen_) return;
              self->chose(offered ? std::move(*bus) : GObjectPtr<GDBusConnection>());
            });
      },
      new Step{alive_, this});
}

void GtkGlobalShortcuts::chose(GObjectPtr<GDBusConnection> portal_bus) {
  auto report = [this](const Shortcut& shortcut, const ShortcutEvent& event) { this->report(shortcut, event); };
  if (portal_bus) {
    portal_ = std::make_unique<PortalShortcuts>(std::move(portal_bus), report);
  } else {
    x11_ = std::make_unique<X11Shortcuts>(report);
  }
  chosen_ = true;
  choosing_ = false;
  std::deque<Waiting> waiting = std::exchange(waiting_, {});
  for (auto& w : waiting) dispatch(w.shortcut, w.purpose, std::move(w.done));
}

void GtkGlobalShortcuts::dispatch(const Shortcut& shortcut, const ShortcutPurpose& purpose, Done done) {
  if (portal_) return portal_->bind(shortcut, purpose, std::move(done));
  done(x11_->grab(shortcut));
}

void GtkGlobalShortcuts::register_shortcut(const Shortcut& shortcut, const ShortcutPurpose& purpose, Done done) {
  if (chosen_) return dispatch(shortcut, purpose, std::move(done));
  waiting_.push_back({shortcut, purpose, std::move(done)});
  if (!choosing_) choose_backend();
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
