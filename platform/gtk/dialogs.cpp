// GTK message dialogs. The answer arrives through the dialog's "response" signal; a dialog
// destroyed any other way answers false through the data it carries.
#include "platform/gtk/dialogs.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace zelk::platform::gtk {

namespace {

constexpr const char* kClosedKey = "zelk-dialog-closed";
constexpr const char* kTestTextKey = "zelk-dialog-test-text";

using Closed = std::function<void(bool)>;

// Runs the callback once, if it is still there; exceptions stop here.
void answer(GtkWidget* dialog, bool accepted) {
  // Stealing takes the callback out without running its destroy function, so a second call finds
  // null and returns. That is what makes the answer happen once.
  auto* closed = static_cast<Closed*>(g_object_steal_data(G_OBJECT(dialog), kClosedKey));
  if (closed == nullptr) return;
  std::unique_ptr<Closed> owner(closed);
  try {
    (*owner)(accepted);
  } catch (...) {
  }
}

std::string encoded(const std::string& text) {
  // Base64 turns UTF-8 text into plain ASCII without spaces, which fits the STRING property and
  // leaves the space free as a separator.
  g_autofree gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
  return b64;
}

void on_response(GtkDialog* dialog, gint response, gpointer) {
  // The answer must come before the destroy: destroying fires on_destroy, which would otherwise
  // take the callback and answer false. Closing the dialog from its title bar gives another
  // response code and so counts as false.
  answer(GTK_WIDGET(dialog), response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget* dialog, gpointer) { answer(dialog, false); }

// The property needs the dialog's GdkWindow, which exists only once the widget is realized, so the
// text waits on the dialog until then.
void on_realize(GtkWidget* dialog, gpointer) {
  const auto* text = static_cast<const std::string*>(g_object_get_data(G_OBJECT(dialog), kTestTextKey));
  GdkWindow* window = gtk_widget_get_window(dialog);
  if (text == nullptr || window == nullptr) return;
  gdk_property_change(window, gdk_atom_intern_static_string("_ZELK_TEST_DIALOG"),
                      gdk_atom_intern_static_string("STRING"), 8, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(text->data()), static_cast<gint>(text->size()));
}

}  // namespace

void GtkDialogs::show(const MessageDialog& d, std::function<void(bool accepted)> closed) {
  const bool ok_button = d.buttons == DialogButtons::Ok;
  // The message goes through "%s" so that a percent sign in it is not read as a format. The stock
  // button is used for Ok alone; the other kinds get their own labels below.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO,
                                             ok_button ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE, "%s", d.message.c_str());
  if (dialog == nullptr) {
    closed(false);
    return;
  }
  gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  std::vector<std::string> labels;
  GtkWidget* accept = nullptr;
  if (ok_button) {
    labels.emplace_back("OK");
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  } else {
    // Kinds other than Ok and AcceptDecline get the accept button alone.
    if (d.buttons == DialogButtons::AcceptDecline) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), d.decline_label.c_str(), GTK_RESPONSE_REJECT);
      labels.push_back(d.decline_label);
    }
    accept = gtk_dialog_add_button(GTK_DIALOG(dialog), d.accept_label.c_str(), GTK_RESPONSE_ACCEPT);
    labels.push_back(d.accept_label);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  }

  // The destroy function deletes the callback only if answer() never stole it, so it is freed once
  // either way.
  g_object_set_data_full(G_OBJECT(dialog), kClosedKey, new Closed(std::move(closed)),
                         [](gpointer data) { delete static_cast<Closed*>(data); });
  if (expose_text_) {
    // The message comes first, then the labels in button order: message "Hi" with the label "OK"
    // gives "SGk= T0s=".
    std::string text = encoded(d.message);
    for (const auto& label : labels) {
      text += ' ';
      text += encoded(label);
    }
    g_object_set_data_full(G_OBJECT(dialog), kTestTextKey, new std::string(std::move(text)),
                           [](gpointer data) { delete static_cast<std::string*>(data); });
    // Connected before gtk_widget_show, which realizes the dialog; later, the signal would already
    // have passed.
    g_signal_connect(dialog, "realize", G_CALLBACK(on_realize), nullptr);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), nullptr);
  gtk_widget_show(dialog);
  // The accept button is the default and has the focus, so Enter answers it.
  if (accept != nullptr) gtk_widget_grab_focus(accept);
}

}  // namespace zelk::platform::gtk
