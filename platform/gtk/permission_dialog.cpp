// Permission requests and the question dialog.
#include "platform/gtk/permission_dialog.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zelk::platform::gtk {

namespace {

// Sorts a WebKit permission request into the flags the core decides on, then carries the decision
// out. An allow or deny goes straight to WebKit, while the standard answer opens a dialog and
// returns at once. From then on the dialog owns a reference to the request under this key, and
// on_response takes it from there to settle it. No other state is kept, so several requests can
// wait in separate dialogs.
constexpr const char* kRequestKey = "zelk-permission-request";

// Only the allow button sends ACCEPT. The deny button, Escape and the window's close button arrive
// as other responses and deny.
void on_response(GtkDialog* dialog, gint response, gpointer) {
  auto* request = static_cast<WebKitPermissionRequest*>(g_object_get_data(G_OBJECT(dialog), kRequestKey));
  if (request != nullptr) {
    if (response == GTK_RESPONSE_ACCEPT) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    // Drops the dialog's reference; the request is answered now.
    g_object_set_data(G_OBJECT(dialog), kRequestKey, nullptr);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

PermissionRequest describe_permission_request(WebKitPermissionRequest* request) {
  PermissionRequest wanted;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    wanted.microphone = webkit_user_media_permission_is_for_audio_device(media);
    wanted.camera = webkit_user_media_permission_is_for_video_device(media);
    // One media request can ask for both devices and sets both flags; one that asks for neither
    // still has to reach the core as something.
    if (!wanted.microphone && !wanted.camera) wanted.other = true;
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    wanted.notifications = true;
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    wanted.clipboard_read = true;
  } else {
    wanted.other = true;
  }
  return wanted;
}

void answer_permission_request(WebKitPermissionRequest* request, const PermissionDecision& decision,
                               GtkWindow* parent) {
  switch (decision.answer) {
    case PermissionAnswer::Allow:
      webkit_permission_request_allow(request);
      return;
    case PermissionAnswer::Deny:
      webkit_permission_request_deny(request);
      return;
    case PermissionAnswer::Standard:
      break;
  }
  if (parent == nullptr) {
    webkit_permission_request_deny(request);
    return;
  }

  // The message goes through "%s" because the function takes a printf format, and a percent sign
  // in the prompt would be read as a directive.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", decision.prompt.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), decision.prompt.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), decision.prompt.deny_label.c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), decision.prompt.allow_label.c_str(), GTK_RESPONSE_ACCEPT);
  // Pressing Enter without choosing a button denies.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
  // The request waits with the dialog's own reference. Dropping it (the dialog destroyed by any
  // path, its parent included) denies a request still open: WebKit denies a request whose last
  // reference goes without an answer.
  g_object_set_data_full(G_OBJECT(dialog), kRequestKey, g_object_ref(request), g_object_unref);
  gtk_widget_show(dialog);
}

}  // namespace zelk::platform::gtk
