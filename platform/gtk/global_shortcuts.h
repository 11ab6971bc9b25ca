// The Linux global shortcut facility: the desktop portal where a Wayland session offers it,
// otherwise key grabs on the X server (on Wayland that is Xwayland, which sees keys only while
// one of its windows has the focus). Which one is chosen at the first registration; on Wayland
// that asks the portal, and registrations wait for its answer without holding the main loop.
#pragma once

#include <gio/gio.h>

#include <deque>
#include <memory>
#include <string>

#include "platform/global_shortcuts.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

namespace zelk::platform::gtk {

class PortalShortcuts;
class X11Shortcuts;

class GtkGlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit GtkGlobalShortcuts(const BackendOptions& options);
  ~GtkGlobalShortcuts() override;
  GtkGlobalShortcuts(const GtkGlobalShortcuts&) = delete;
  GtkGlobalShortcuts& operator=(const GtkGlobalShortcuts&) = delete;

  Result<Shortcut> shortcut_for(const KeyCombination& combination) const override;
  void register_shortcut(const Shortcut& shortcut, const ShortcutPurpose& purpose, Done done) override;
  Status unregister_shortcut(const Shortcut& shortcut) override;
  void set_handler(Handler handler) override;

 private:
  struct Waiting {
    Shortcut shortcut;
    ShortcutPurpose purpose;
    Done done;
  };

  void choose_backend();
  void chose(GObjectPtr<GDBusConnection> portal_bus);
  void dispatch(const Shortcut& shortcut, const ShortcutPurpose& purpose, Done done);
  void report(const Shortcut& shortcut, const ShortcutEvent& event);

  std::string app_id_;
  Handler handler_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  GObjectPtr<GCancellable> cancellable_;
  bool choosing_ = false;
  bool chosen_ = false;
  std::deque<Waiting> waiting_;
  std::unique_ptr<PortalShortcuts> portal_;
  std::unique_ptr<X11Shortcuts> x11_;
};

}  // namespace zelk::platform::gtk
