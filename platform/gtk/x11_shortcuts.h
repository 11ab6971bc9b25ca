// Global shortcuts on an X server: passive key grabs on the root window, on a connection of
// their own so that they also work where the toolkit talks Wayland and the server is Xwayland.
#pragma once

#include <glib.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/global_shortcuts.h"
#include "platform/gtk/x11_key_reports.h"
#include "platform/result.h"

namespace zelk::platform::gtk {

class X11Shortcuts {
 public:
  using Report = std::function<void(const Shortcut&, const ShortcutEvent&)>;

  // Connects on the first grab. Reports arrive on the main loop.
  explicit X11Shortcuts(Report report);
  ~X11Shortcuts();
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  // Grabs the combination with every lock variant; refused when any variant is held by
  // another client (all are undone then) or the key is not on this server's keyboard.
  Status grab(const Shortcut& shortcut);
  Status ungrab(const Shortcut& shortcut);

 private:
  struct Grabbed {
    X11Grab grab;
    std::vector<std::uint16_t> variants;  // the lock masks it was grabbed with
  };
  struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
  };

  Status connect();
  void learn_modifiers();
  void ungrab_variants(const X11Grab& grab, const std::vector<std::uint16_t>& variants);
  void read_events();
  void drain_later();
  void disconnect();
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_drain(gpointer self);

  Report report_;
  std::unique_ptr<xcb_connection_t, Disconnect> connection_;
  std::string connect_error_;
  xcb_window_t root_ = 0;
  std::uint8_t min_keycode_ = 0;
  std::uint8_t max_keycode_ = 0;
  std::uint16_t alt_mask_ = XCB_MOD_MASK_1;
  std::uint16_t lock_bits_ = XCB_MOD_MASK_LOCK;
  guint watch_ = 0;
  guint drain_ = 0;
  std::vector<Grabbed> grabbed_;
  X11KeyReports reports_;
};

}  // namespace zelk::platform::gtk
