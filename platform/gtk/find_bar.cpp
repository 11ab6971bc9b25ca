// The find bar over the view, driving the view's find controller.
#include "platform/gtk/find_bar.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zelk::platform::gtk {

namespace {

// Ties a search entry, a count label and three buttons to the find controller of the view. Edits
// in the entry run search(), which asks the controller for a search and, separately, for a count;
// the answers come back as signals and end in show_count(). Buttons and keys go through step() and
// close(). searching_ links these paths: search() sets it for non-empty text, while empty text or
// close() clears it, and step() moves between matches only while it is set.
constexpr guint kFindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

WebKitFindController* controller_of(GtkWidget* view) {
  return webkit_web_view_get_find_controller(WEBKIT_WEB_VIEW(view));
}

GtkWidget* icon_button(const char* icon, const std::string& tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(button, tooltip.c_str());
  // A click on a button leaves the focus in the entry, so typing and Enter go on working there.
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

}  // namespace

// Static functions with the C signatures GTK and WebKit call; data is the FindBar given at
// connection. As a nested friend the struct can reach the private search() and show_count().
struct FindBar::Signals {
  static void changed(GtkSearchEntry*, gpointer data) { static_cast<FindBar*>(data)->search(); }
  static void next(GtkWidget*, gpointer data) { static_cast<FindBar*>(data)->step(FindStep::Next); }
  static void previous(GtkWidget*, gpointer data) { static_cast<FindBar*>(data)->step(FindStep::Previous); }
  static void stop(GtkWidget*, gpointer data) { static_cast<FindBar*>(data)->close(); }

  static gboolean key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
    // Returning TRUE ends the key's handling here, so neither the entry's own handler nor key_left
    // sees Enter. Shift+Enter goes backwards.
    if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
      self->step(shift ? FindStep::Previous : FindStep::Next);
      return TRUE;
    }
    return FALSE;
  }

  // After the text field's own handling: what it left goes the way of the page's keys.
  static gboolean key_left(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    // An empty key_ counts as not used, and the key travels on to the parent widgets.
    return self->key_ && self->key_(event) ? TRUE : FALSE;
  }

  static void counted(WebKitFindController*, guint matches, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    if (matches == 0) {
      self->show_count(self->setup_.not_found, true);
    } else {
      // Without a matches_text_ callback the label is blank, but the error look is still removed.
      self->show_count(self->matches_text_ ? self->matches_text_(matches) : std::string(), false);
    }
  }

  // A failed search and a count of zero lead to the same display, so it does not matter which
  // signal arrives first.
  static void failed(WebKitFindController*, gpointer data) {
    auto* self = static_cast<FindBar*>(data);
    self->show_count(self->setup_.not_found, true);
  }
};

FindBar::FindBar(GtkWidget* view, FindBarSetup setup, std::function<std::string(unsigned)> matches_text,
                 std::function<bool(const GdkEventKey*)> key)
    : view_(view), setup_(std::move(setup)), matches_text_(std::move(matches_text)), key_(std::move(key)) {
  bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  // Turns the new widget's floating reference into one this object owns, so bar_ stays valid
  // whatever its container does, until the destructor releases it.
  g_object_ref_sink(bar_);
  gtk_container_set_border_width(GTK_CONTAINER(bar_), 4);
  gtk_widget_set_name(bar_, "find-bar");

  entry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), setup_.placeholder.c_str());
  gtk_widget_set_hexpand(entry_, TRUE);
  count_ = gtk_label_new("");
  gtk_widget_set_name(count_, "find-count");
  GtkWidget* previous = icon_button("go-up-symbolic", setup_.previous);
  GtkWidget* next = icon_button("go-down-symbolic", setup_.next);
  GtkWidget* close = icon_button("window-close-symbolic", setup_.close);
  gtk_box_pack_start(GTK_BOX(bar_), entry_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), count_, FALSE, FALSE, 4);
  gtk_box_pack_start(GTK_BOX(bar_), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), close, FALSE, FALSE, 0);
  gtk_widget_show_all(bar_);
  gtk_widget_hide(bar_);
  // The children were shown above and only the box is hidden, so open() needs a single show; this
  // flag keeps a show_all on the window from revealing the bar early.
  gtk_widget_set_no_show_all(bar_, TRUE);

  g_signal_connect(entry_, "search-changed", G_CALLBACK(Signals::changed), this);
  g_signal_connect(entry_, "next-match", G_CALLBACK(Signals::next), this);
  g_signal_connect(entry_, "previous-match", G_CALLBACK(Signals::previous), this);
  g_signal_connect(entry_, "stop-search", G_CALLBACK(Signals::stop), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(Signals::key_press), this);
  // Connected after the default handler, so it runs only for keys that neither key_press nor the
  // entry itself used.
  g_signal_connect_after(entry_, "key-press-event", G_CALLBACK(Signals::key_left), this);
  g_signal_connect(previous, "clicked", G_CALLBACK(Signals::previous), this);
  g_signal_connect(next, "clicked", G_CALLBACK(Signals::next), this);
  g_signal_connect(close, "clicked", G_CALLBACK(Signals::stop), this);
  WebKitFindController* controller = controller_of(view_);
  g_signal_connect(controller, "counted-matches", G_CALLBACK(Signals::counted), this);
  g_signal_connect(controller, "failed-to-find-text", G_CALLBACK(Signals::failed), this);
}

FindBar::~FindBar() {
  // The controller belongs to the view and can go on emitting after the bar is gone, so its
  // handlers holding this pointer are removed.
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(controller_of(view_), this);
  g_signal_handlers_disconnect_by_data(entry_, this);
  g_object_unref(bar_);
}

void FindBar::step(FindStep step) {
  // Next and Previous also open the bar when nothing is being searched. For example, after close()
  // the first Next reopens the bar and searches the old text again; the second one moves to the
  // next match.
  if (step == FindStep::Open || !gtk_widget_get_visible(bar_) || !searching_) {
    open();
    return;
  }
  WebKitFindController* controller = controller_of(view_);
  if (step == FindStep::Next) {
    webkit_find_controller_search_next(controller);
  } else {
    webkit_find_controller_search_previous(controller);
  }
}

void FindBar::open() {
  gtk_widget_show(bar_);
  gtk_widget_grab_focus(entry_);
  // Selects the whole text, so typing replaces the previous search.
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
  // The text looked for last is marked in the page again.
  if (!searching_) search();
}

void FindBar::close() {
  // Without this check, closing a bar that is already hidden would still pull the focus to the
  // view.
  if (!gtk_widget_get_visible(bar_)) return;
  webkit_find_controller_search_finish(controller_of(view_));
  // The entry keeps its text; clearing the flag is what makes the next open() search for it again.
  searching_ = false;
  gtk_widget_hide(bar_);
  gtk_widget_grab_focus(view_);
}

void FindBar::search() {
  WebKitFindController* controller = controller_of(view_);
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  // Emptying the entry ends the search and also clears an earlier count and error look.
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(controller);
    searching_ = false;
    show_count("", false);
    return;
  }
  searching_ = true;
  webkit_find_controller_search(controller, text, kFindOptions, setup_.match_limit);
  // The search does not report a total, so the count is asked for separately, with the same text,
  // options and limit so that both cover the same matches.
  webkit_find_controller_count_matches(controller, text, kFindOptions, setup_.match_limit);
}

void FindBar::show_count(const std::string& text, bool failed) {
  gtk_label_set_text(GTK_LABEL(count_), text.c_str());
  GtkStyleContext* style = gtk_widget_get_style_context(entry_);
  if (failed) {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  } else {
    // The class stays on the entry until removed, so each successful result has to take off the
    // mark of an earlier failure.
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  }
}

}  // namespace zelk::platform::gtk
