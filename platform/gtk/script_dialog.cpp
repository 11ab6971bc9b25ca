// The page's dialogs with GTK: the engine's dialog is held until the user answers ours.
#include "platform/gtk/script_dialog.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

namespace zelk::platform::gtk {

namespace {

// Shows a page's alert, confirm, prompt or leave question as a GTK dialog and hands the result
// back to WebKit. The caller first has the dialog described for the core, then runs it with the
// core's answer. A heap-allocated Pending carries the engine's dialog through the wait; finish
// settles it, whether the user responds, the window is destroyed or no question is asked at all.
// This key holds the text that tests read from the window.
constexpr const char* kTestTextKey = "zelk-dialog-test-text";

// Owned by whoever answers last: on_destroy frees it for a shown dialog, the idle callback for one
// that is not shown.
struct Pending {
  WebKitScriptDialog* dialog = nullptr;  // one reference held
  GtkWidget* entry = nullptr;            // a prompt's text field
  std::function<void(bool)> answered;
};

// Answers the engine once; the engine's own dialog is never shown.
void finish(Pending& pending, bool accepted) {
  if (pending.dialog == nullptr) return;
  // Emptied before anything else, so the call from on_destroy that follows a response returns at
  // the check above and `answered` runs only once.
  WebKitScriptDialog* dialog = std::exchange(pending.dialog, nullptr);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, accepted ? TRUE : FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Without a text the page's prompt() returns null, as after Cancel.
      if (accepted && pending.entry != nullptr)
        webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(pending.entry)));
      break;
    default:
      break;
  }
  // Comes after the result is set, as closing is what lets the page go on with it.
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  if (pending.answered) {
    // The callers are GTK and GLib callbacks, and an exception must not unwind through their C
    // frames.
    try {
      pending.answered(accepted);
    } catch (...) {
    }
  }
}

// Escape or the window's close button counts as not accepted. The entry's text is read before the
// widget is destroyed, and destroying it frees `data` through on_destroy.
void on_response(GtkDialog* widget, gint response, gpointer data) {
  finish(*static_cast<Pending*>(data), response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(widget));
}

// Also reached without a response, for instance when the parent window goes; the page then gets a
// refusal instead of waiting on.
void on_destroy(GtkWidget*, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  finish(*pending, false);
  delete pending;
}

// Base64 contains no spaces, so a space can separate the parts. The message "Hi" with the labels
// "No" and "OK" becomes "SGk= Tm8= T0s=".
std::string encoded(const std::string& text) {
  g_autofree gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
  return b64;
}

// The property needs the GdkWindow, which exists only once the widget is realized.
void on_realize(GtkWidget* dialog, gpointer) {
  const auto* text = static_cast<const std::string*>(g_object_get_data(G_OBJECT(dialog), kTestTextKey));
  GdkWindow* window = gtk_widget_get_window(dialog);
  if (text == nullptr || window == nullptr) return;
  gdk_property_change(window, gdk_atom_intern_static_string("_ZELK_TEST_DIALOG"),
                      gdk_atom_intern_static_string("STRING"), 8, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(text->data()), static_cast<gint>(text->size()));
}

}  // namespace

ScriptDialogRequest describe_script_dialog(WebKitScriptDialog* dialog) {
  ScriptDialogRequest request;
  const char* message = webkit_script_dialog_get_message(dialog);
  request.message = message != nullptr ? message : "";
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      request.kind = ScriptDialogKind::Alert;
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      request.kind = ScriptDialogKind::Confirm;
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      request.kind = ScriptDialogKind::Prompt;
      const char* text = webkit_script_dialog_prompt_get_default_text(dialog);
      request.default_text = text != nullptr ? text : "";
      break;
    }
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      request.kind = ScriptDialogKind::BeforeUnload;
      // The page's own wording is dropped, so the core gets only the kind of question.
      request.message.clear();
      break;
  }
  return request;
}

void run_script_dialog(WebKitScriptDialog* dialog, GtkWindow* parent, const ScriptDialogAnswer& answer,
                       bool expose_text, std::function<void(bool accepted)> answered) {
  // The extra reference keeps the engine's dialog open after the signal handler returns; finish
  // releases it.
  auto* pending = new Pending{webkit_script_dialog_ref(dialog), nullptr, std::move(answered)};
  if (!answer.ask) {
    // Answered from the main loop: the engine does not take the answer (it crashes) while it
    // is still emitting the signal.
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<Pending> owned(static_cast<Pending*>(data));
          finish(*owned, true);
          return G_SOURCE_REMOVE;
        },
        pending);
    return;
  }
  GtkWidget* widget = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", answer.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), answer.title.c_str());
  std::string text = encoded(answer.message);
  // Without a cancel label the dialog has a single button, and the test text has two parts instead
  // of three.
  if (!answer.cancel_label.empty()) {
    gtk_dialog_add_button(GTK_DIALOG(widget), answer.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    text += ' ' + encoded(answer.cancel_label);
  }
  GtkWidget* accept = gtk_dialog_add_button(GTK_DIALOG(widget), answer.accept_label.c_str(), GTK_RESPONSE_OK);
  text += ' ' + encoded(answer.accept_label);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    pending->entry = gtk_entry_new();
    const char* proposed = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(pending->entry), proposed != nullptr ? proposed : "");
    // Enter in the field then triggers the default response, OK, set above.
    gtk_entry_set_activates_default(GTK_ENTRY(pending->entry), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))), pending->entry);
    gtk_widget_show(pending->entry);
  }
  if (expose_text) {
    // The widget owns the string and deletes it when it goes. The handler is connected before the
    // dialog is shown, because showing it realizes it.
    g_object_set_data_full(G_OBJECT(widget), kTestTextKey, new std::string(std::move(text)),
                           [](gpointer data) { delete static_cast<std::string*>(data); });
    g_signal_connect(widget, "realize", G_CALLBACK(on_realize), nullptr);
  }
  g_signal_connect(widget, "response", G_CALLBACK(on_response), pending);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), pending);
  gtk_widget_show(widget);
  if (pending->entry != nullptr) {
    gtk_widget_grab_focus(pending->entry);
  } else {
    gtk_widget_grab_focus(accept);
  }
}

}  // namespace zelk::platform::gtk
