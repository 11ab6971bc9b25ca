// Follows the view's full-screen requests. The engine makes the window full screen itself once
// the signal is let through; the window manager keeps a window inside its size hints even
// then, so they go first.
#include "platform/gtk/full_screen.h"

#include <gtk/gtk.h>

namespace zelk::platform::gtk {

namespace {

gboolean on_enter(GtkWidget*, gpointer data) {
  static_cast<FullScreen*>(data)->entered();
  return FALSE;
}

gboolean on_leave(GtkWidget*, gpointer data) {
  static_cast<FullScreen*>(data)->left();
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<FullScreen*>(data)->window_state_changed(*event);
  return FALSE;
}

}  // namespace

FullScreen::FullScreen(GtkWidget* window, GtkWidget* view, const GdkGeometry& hints)
    : window_(window),
      view_(view),
      min_width_(hints.min_width),
      min_height_(hints.min_height),
      max_width_(hints.max_width),
      max_height_(hints.max_height) {
  g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(on_enter), this);
  g_signal_connect(view_, "leave-fullscreen", G_CALLBACK(on_leave), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
}

FullScreen::~FullScreen() {
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
}

void FullScreen::entered() {
  restoring_ = false;
  // Entered again before the window manager confirmed the last end: the size and place of
  // before that are still the window's own.
  if (!active_) {
    gtk_window_get_size(GTK_WINDOW(window_), &width_, &height_);
    gtk_window_get_position(GTK_WINDOW(window_), &x_, &y_);
  }
  active_ = true;
  shown_ = false;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, nullptr, static_cast<GdkWindowHints>(0));
}

void FullScreen::page_gone() {
  if (active_ && !restoring_) left();
}

void FullScreen::left() {
  if (!active_) return;
  // The size and limits come back once the window manager has taken the window out of full
  // screen: set while it is still full screen, the limits would squeeze the full-screen size
  // (and a resize asked meanwhile can be lost).
  restoring_ = true;
  gtk_window_unfullscreen(GTK_WINDOW(window_));
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk == nullptr || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) == 0) restore();
}

void FullScreen::window_state_changed(const GdkEventWindowState& event) {
  if (!active_ || (event.changed_mask & GDK_WINDOW_STATE_FULLSCREEN) == 0) return;
  if ((event.new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
    shown_ = true;
    return;
  }
  // Out of full screen: asked for here, or ended by the engine or the window manager alone.
  if (restoring_ || shown_) restore();
}

void FullScreen::restore() {
  restoring_ = false;
  active_ = false;
  shown_ = false;
  if (width_ > 0 && height_ > 0) gtk_window_resize(GTK_WINDOW(window_), width_, height_);
  gtk_window_move(GTK_WINDOW(window_), x_, y_);
  GdkGeometry hints{};
  hints.min_width = min_width_;
  hints.min_height = min_height_;
  hints.max_width = max_width_;
  hints.max_height = max_height_;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

}  // namespace zelk::platform::gtk
