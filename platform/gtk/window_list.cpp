// The program's windows and their shared web context.
#include "platform/gtk/window_list.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/main_window.h"
#include "platform/gtk/web_context.h"

namespace zelk::platform::gtk {

GtkWindowList::GtkWindowList(const platform::BackendOptions& options, GtkShell& shell)
    : options_(options), shell_(shell), test_trust_(options.test_ca_file) {}

// The windows go before the context they use.
GtkWindowList::~GtkWindowList() {
  windows_.clear();
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
}

WebviewRuntime GtkWindowList::runtime() const {
  WebviewRuntime runtime;
  runtime.version = std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                    "." + std::to_string(webkit_get_micro_version());
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  if (const char* agent = webkit_settings_get_user_agent(settings.get()); agent != nullptr)
    runtime.native_agent = agent;
  runtime.os_tag = "linux";
  // Its capture gives a track the device's rate only when the page names one: the device
  // providers describe a microphone by a range of rates (or none at all).
  runtime.microphone_needs_sample_rate = true;
  return runtime;
}

WebKitWebContext* GtkWindowList::web_context() {
  if (!context_) {
    context_ = make_web_context(options_);
    // Each download goes to the window whose page started it; any other is cancelled.
    g_signal_connect(context_.get(), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
                       auto* self = static_cast<GtkWindowList*>(data);
                       WebKitWebView* view = webkit_download_get_web_view(download);
                       for (auto& window : self->windows_) {
                         if (window->owns_view(view)) {
                           window->download_started(download);
                           return;
                         }
                       }
                       webkit_download_cancel(download);
                     }),
                     this);
  }
  return context_.get();
}

Result<Window*> GtkWindowList::create(const WindowConfig& config, WindowHandlers handlers) {
  if (find(config.label) != nullptr) return fail("a window labelled " + config.label + " exists");
  if (gdk_display_get_default() == nullptr) return fail("no display");
  auto window = std::make_unique<GtkMainWindow>(*this, config, std::move(handlers));
  GtkMainWindow* raw = window.get();
  windows_.push_back(std::move(window));
  raw->start(config);
  return static_cast<Window*>(raw);
}

Window* GtkWindowList::find(const std::string& label) {
  for (auto& window : windows_)
    if (window->label() == label) return window.get();
  return nullptr;
}

}  // namespace zelk::platform::gtk
