// The user's own input in the view, seen before the engine handles it.
#include "platform/gtk/user_input.h"

#include <gtk/gtk.h>

namespace zelk::platform::gtk {

namespace {

gboolean on_input(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<UserInput*>(data)->seen();
  // FALSE lets the event travel on, so the engine still gets it.
  return FALSE;
}

}  // namespace

UserInput::UserInput(GtkWidget* widget) : widget_(widget) {
  g_signal_connect(widget_, "button-press-event", G_CALLBACK(on_input), this);
  g_signal_connect(widget_, "key-press-event", G_CALLBACK(on_input), this);
  g_signal_connect(widget_, "touch-event", G_CALLBACK(on_input), this);
}

UserInput::~UserInput() {
  // Matching on `this` removes all three handlers at once; the widget holds no reference from
  // here, so it must still be alive.
  if (widget_ != nullptr) g_signal_handlers_disconnect_by_data(widget_, this);
}

void UserInput::seen() { last_us_ = g_get_monotonic_time(); }

std::optional<double> UserInput::seconds_since_input() const {
  if (!last_us_) return std::nullopt;
  // Microseconds to seconds: a difference of 2,500,000 gives 2.5. The monotonic clock ignores
  // changes to the system time.
  return static_cast<double>(g_get_monotonic_time() - *last_us_) / 1e6;
}

bool UserInput::window_focused() const {
  GtkWidget* top = gtk_widget_get_toplevel(widget_);
  // A widget outside any window gets its topmost ancestor or itself back, hence the type check.
  return GTK_IS_WINDOW(top) && gtk_widget_get_visible(top) && gtk_window_is_active(GTK_WINDOW(top));
}

}  // namespace zelk::platform::gtk
