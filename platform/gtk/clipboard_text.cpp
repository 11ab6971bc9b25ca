// Offers text-only clipboard content again in the engine's text form, without waiting on the
// clipboard's owner (the requests are answered in the loop, or never).
#include "platform/gtk/clipboard_text.h"

#include <gtk/gtk.h>

#include <string_view>

namespace zelk::platform::gtk {

namespace {

constexpr std::string_view kEngineTextTarget = "text/plain;charset=utf-8";

// The last four names are bookkeeping targets of the selection protocol, not content, so they must
// pass or almost no owner would count as text-only. The prefix test lets
// "text/plain;charset=iso-8859-1" through, while "text/html" fails.
bool is_text_only_target(std::string_view name) {
  return name == "UTF8_STRING" || name == "STRING" || name == "TEXT" || name == "COMPOUND_TEXT" ||
         name.starts_with("text/plain") || name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" ||
         name == "SAVE_TARGETS";
}

// A reply finds `alive` false once the window's helper is gone.
struct Reply {
  std::shared_ptr<bool> alive;
};

// Setting the text makes this program the clipboard's owner, which raises "owner-change" again;
// that round ends in on_targets because the engine's target is now offered. Null or empty text
// leaves the old owner in place.
void on_text(GtkClipboard* clipboard, const gchar* text, gpointer data) {
  auto* reply = static_cast<Reply*>(data);
  if (*reply->alive && text != nullptr && *text != '\0') gtk_clipboard_set_text(clipboard, text, -1);
  delete reply;
}

void on_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
  auto* reply = static_cast<Reply*>(data);
  // With a count of zero or less the loop is skipped and text_only stays false. TARGETS plus
  // UTF8_STRING leads to a text request; UTF8_STRING plus text/html does not.
  bool engine_reads_it = false, text_only = count > 0, any_text = false;
  for (gint i = 0; i < count; ++i) {
    g_autofree gchar* name = gdk_atom_name(atoms[i]);
    const std::string_view target = name != nullptr ? name : "";
    if (target == kEngineTextTarget) engine_reads_it = true;
    if (target == "UTF8_STRING" || target == "STRING" || target == "TEXT") any_text = true;
    if (!is_text_only_target(target)) text_only = false;
  }
  if (*reply->alive && !engine_reads_it && text_only && any_text) {
    // on_text now owns the reply and deletes it, hence the return before the delete below.
    gtk_clipboard_request_text(clipboard, on_text, reply);
    return;
  }
  delete reply;
}

void on_active(GObject*, GParamSpec*, gpointer data) { static_cast<ClipboardText*>(data)->check(); }

void on_owner_change(GtkClipboard*, GdkEvent*, gpointer data) {
  static_cast<ClipboardText*>(data)->check();
}

}  // namespace

ClipboardText::ClipboardText(GtkWidget* window) : window_(window), alive_(std::make_shared<bool>(true)) {
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active), this);
  g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change", G_CALLBACK(on_owner_change), this);
}

ClipboardText::~ClipboardText() {
  // The clipboard object outlives this helper and its handler holds a bare `this`, so it must be
  // disconnected here. Requests already sent cannot be withdrawn; they look at `alive` instead.
  g_signal_handlers_disconnect_by_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), this);
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  *alive_ = false;
}

void ClipboardText::check() {
  if (window_ == nullptr || !gtk_window_is_active(GTK_WINDOW(window_))) return;
  gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_targets,
                                new Reply{alive_});
}

}  // namespace zelk::platform::gtk
