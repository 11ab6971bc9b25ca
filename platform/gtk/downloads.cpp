// Downloads: the core's decision, then the save dialog and the question before a file is
// replaced. Both dialogs are answered asynchronously; the download waits for its destination
// meanwhile (WebKit lets decide-destination be answered later) and is cancelled if its dialog
// goes away unanswered.
#include "platform/gtk/downloads.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

#include "platform/gtk/gobject_ptr.h"

namespace zelk::platform::gtk {

namespace {

constexpr const char* kJobKey = "zelk-save-job";
constexpr const char* kWatchKey = "zelk-download-end";

// One download waiting for the user. Owned by its save dialog.
struct SaveJob {
  GObjectPtr<WebKitDownload> download;
  // A copy, because the decision it comes from is local to decide() and is gone before the user
  // answers.
  SaveDialog texts;
  // Turns true only when a destination is handed over. Until then, deleting the job cancels the
  // download, which covers the cancel button, a closed dialog and a destroyed parent window alike.
  bool settled = false;
  ~SaveJob() {
    if (!settled) webkit_download_cancel(download.get());
  }
  void save_to(const char* path, bool replace) {
    g_autofree gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
    // Without a URI the job stays unsettled; both callers destroy the chooser next, and that
    // cancels the download.
    if (uri == nullptr) return;
    settled = true;
    // Set before the destination, so the rule is in place when WebKit begins to write. With FALSE,
    // a file that appeared at the path after the existence check makes the download fail instead
    // of being overwritten.
    webkit_download_set_allow_overwrite(download.get(), replace ? TRUE : FALSE);
    webkit_download_set_destination(download.get(), uri);
  }
};

SaveJob* job_of(GtkWidget* chooser) { return static_cast<SaveJob*>(g_object_get_data(G_OBJECT(chooser), kJobKey)); }

void on_replace_answer(GtkDialog* question, gint response, gpointer chooser_data) {
  auto* chooser = GTK_WIDGET(chooser_data);
  SaveJob* job = job_of(chooser);
  // Taken off the question before it is destroyed, as its data would be freed with it; g_autofree
  // releases the string on each return from here.
  g_autofree gchar* path = static_cast<gchar*>(g_object_steal_data(G_OBJECT(question), "zelk-path"));
  gtk_widget_destroy(GTK_WIDGET(question));
  // Anything but the replace button leaves the user in the save dialog to choose again.
  if (response != GTK_RESPONSE_ACCEPT || job == nullptr || path == nullptr) return;
  // The job belongs to the chooser, so it must be used before the chooser is destroyed.
  job->save_to(path, true);
  gtk_widget_destroy(chooser);
}

void on_chooser_answer(GtkDialog* dialog, gint response, gpointer) {
  GtkWidget* chooser = GTK_WIDGET(dialog);
  SaveJob* job = job_of(chooser);
  if (response != GTK_RESPONSE_ACCEPT || job == nullptr) {
    gtk_widget_destroy(chooser);  // the job cancels the download
    return;
  }
  g_autofree gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  // The choice has no local path; the dialog stays open and the download keeps waiting.
  if (path == nullptr) return;
  // A free name is saved at once with overwriting off. A taken one leads to the question, and the
  // chooser stays open beneath it so that the user can return to it.
  if (!g_file_test(path, G_FILE_TEST_EXISTS)) {
    job->save_to(path, false);
    gtk_widget_destroy(chooser);
    return;
  }
  g_autofree gchar* name = g_path_get_basename(path);
  // The answer handler gets the chooser as a bare pointer. Destroying the question along with its
  // parent keeps that handler from running on a chooser that is gone.
  GtkWidget* question = gtk_message_dialog_new(GTK_WINDOW(chooser), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", job->texts.replace_question.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s", name);
  gtk_window_set_title(GTK_WINDOW(question), job->texts.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(question), job->texts.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(question), job->texts.replace_label.c_str(), GTK_RESPONSE_ACCEPT);
  // Enter keeps the existing file; replacing takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_CANCEL);
  // The question outlives this function, whose own copy is freed on return. Storing the path also
  // means that the file replaced is exactly the one asked about.
  g_object_set_data_full(G_OBJECT(question), "zelk-path", g_strdup(path), g_free);
  g_signal_connect(question, "response", G_CALLBACK(on_replace_answer), chooser);
  gtk_widget_show(question);
}

}  // namespace

// The callbacks live in a shared block because a WebKitDownload can outlast this object. Its
// signal handlers hold only weak pointers to the block and find it expired once this object is
// gone.
Downloads::Downloads(Handler handler, Finished finished, OriginLookup lookup, std::function<GtkWindow*()> parent)
    : parts_(std::make_shared<Parts>(
          Parts{std::move(handler), std::move(finished), std::move(lookup), std::move(parent)})) {}

std::string Downloads::download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // The XDG folder may be unset, or configured but missing on disk; in both cases the home
  // directory is used.
  if (folder != nullptr && g_file_test(folder, G_FILE_TEST_IS_DIR)) return folder;
  return g_get_home_dir();
}

void Downloads::started(WebKitDownload* download) {
  using Weak = std::weak_ptr<Parts>;
  g_signal_connect_data(
      download, "decide-destination",
      G_CALLBACK(+[](WebKitDownload* download, char* suggested_name, gpointer data) -> gboolean {
        // The locked pointer keeps the callbacks alive through decide(), even if one of them
        // destroys the Downloads object.
        auto parts = static_cast<Weak*>(data)->lock();
        if (!parts) {
          webkit_download_cancel(download);
        } else {
          decide(*parts, download, suggested_name != nullptr ? suggested_name : "");
        }
        return TRUE;  // nothing else decides where it goes
      }),
      new Weak(parts_), [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); }, static_cast<GConnectFlags>(0));
  watch_end(download);
}

// WebKit reports a failure with "failed" and then ends every download with "finished"; only one
// that had a destination (the user chose a file) is told of.
void Downloads::watch_end(WebKitDownload* download) {
  // Carries the failure from the "failed" handler to the "finished" one. It is stored on the
  // download itself and so is freed with it.
  struct Watch {
    std::weak_ptr<Parts> parts;
    std::optional<DownloadEnd> failure;
  };
  auto* watch = new Watch{.parts = parts_, .failure = std::nullopt};
  g_object_set_data_full(G_OBJECT(download), kWatchKey, watch, [](gpointer data) { delete static_cast<Watch*>(data); });
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* download, GError* error, gpointer) {
                     auto* watch = static_cast<Watch*>(g_object_get_data(G_OBJECT(download), kWatchKey));
                     if (watch == nullptr) return;
                     // A cancel arrives as an error too; telling it apart lets the core treat the
                     // user's own stop differently from a broken transfer.
                     const bool cancelled = error != nullptr && g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                                                                WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
                     watch->failure = cancelled ? DownloadEnd::Cancelled : DownloadEnd::Failed;
                   }),
                   nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* download, gpointer) {
                     auto* watch = static_cast<Watch*>(g_object_get_data(G_OBJECT(download), kWatchKey));
                     if (watch == nullptr) return;
                     auto parts = watch->parts.lock();
                     const char* destination = webkit_download_get_destination(download);
                     // A download refused in decide() or dropped in the save dialog never got a
                     // destination, so it ends here unreported.
                     if (!parts || !parts->finished || destination == nullptr) return;
                     g_autofree gchar* path = g_filename_from_uri(destination, nullptr, nullptr);
                     // File names on disk need not be UTF-8, while the report carries UTF-8. A
                     // name that cannot be converted is not reported.
                     g_autofree gchar* utf8 = path != nullptr ? g_filename_to_utf8(path, -1, nullptr, nullptr, nullptr) : nullptr;
                     if (utf8 == nullptr) return;
                     // No recorded failure means the file was saved. After a cancel midway through
                     // writing, `failure` holds Cancelled and that is reported instead.
                     parts->finished(FinishedDownload{.path = utf8, .end = watch->failure.value_or(DownloadEnd::Saved)});
                   }),
                   nullptr);
}

void Downloads::decide(const Parts& parts, WebKitDownload* download, const std::string& suggested_name) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  DownloadRequest asked{.url = uri != nullptr ? uri : "", .suggested_name = suggested_name};
  // Without a lookup, or for an address it does not know, the request keeps its default gesture
  // and frame values.
  if (auto origin = parts.lookup ? parts.lookup(asked.url) : std::nullopt) {
    asked.user_gesture = origin->user_gesture;
    // Comparing the optional with false holds only for a known frame navigation; an empty value
    // compares unequal, so an unknown origin is not marked as a frame's.
    asked.from_frame = origin->main_frame == false;
  }
  const DownloadDecision decision = parts.handler ? parts.handler(asked) : DownloadDecision{};
  GtkWindow* parent = parts.parent ? parts.parent() : nullptr;
  // An allowed download is cancelled too when the window is gone, since there is nothing left to
  // attach the dialog to.
  if (!decision.allowed || parent == nullptr) {
    webkit_download_cancel(download);
    return;
  }

  const SaveDialog& texts = decision.dialog;
  GtkWidget* chooser = gtk_file_chooser_dialog_new(texts.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                   texts.cancel_label.c_str(), GTK_RESPONSE_CANCEL,
                                                   texts.save_label.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  // Closing the main window takes the chooser with it, and the job's destructor then cancels the
  // waiting download.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(chooser), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  // Replacing is asked in our own words, below.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), FALSE);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), download_folder().c_str());
  // The name offered is the one in the decision, not the suggestion WebKit passed in.
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), texts.file_name.c_str());
  auto* job = new SaveJob{.download = retain(download), .texts = texts};
  // From here the chooser owns the job. The job in turn holds the download, which must last beyond
  // this signal handler until the user answers.
  g_object_set_data_full(G_OBJECT(chooser), kJobKey, job, [](gpointer data) { delete static_cast<SaveJob*>(data); });
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_answer), nullptr);
  gtk_widget_show(chooser);
}

}  // namespace zelk::platform::gtk
