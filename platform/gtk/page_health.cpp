// Load errors named for the core, key events read for the core, and the network monitor.
#include "platform/gtk/page_health.h"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

namespace zelk::platform::gtk {

LoadFailureKind load_failure_kind(const GError* error, bool tls) {
  if (tls) return LoadFailureKind::Tls;
  if (error == nullptr) return LoadFailureKind::Other;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return LoadFailureKind::Cancelled;
  // A navigation refused or turned into a download, and the like: stopped on purpose.
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR) return LoadFailureKind::Interrupted;
  if (error->domain == G_RESOLVER_ERROR) return LoadFailureKind::NameNotResolved;
  if (error->domain == G_TLS_ERROR) {
    switch (error->code) {
      // The server hung up during the handshake (GnuTLS names a premature end "not TLS").
      case G_TLS_ERROR_EOF:
      case G_TLS_ERROR_NOT_TLS:
        return LoadFailureKind::ConnectionReset;
      case G_TLS_ERROR_UNAVAILABLE:
      case G_TLS_ERROR_MISC:
        return LoadFailureKind::Network;
      default:
        return LoadFailureKind::Tls;
    }
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailureKind::NameNotResolved;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailureKind::ConnectionRefused;
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
        return LoadFailureKind::ConnectionReset;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailureKind::TimedOut;
      default:
        return LoadFailureKind::Network;
    }
  }
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    switch (error->code) {
      case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
      case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
        return LoadFailureKind::Other;
      default:
        return LoadFailureKind::Network;
    }
  }
  // libsoup's own errors (a broken answer, a bad redirect) are failures to fetch the document.
  if (error->domain == g_quark_try_string("soup-session-error-quark")) return LoadFailureKind::Network;
  return LoadFailureKind::Other;
}

std::optional<ServerAnswer> server_answer_of(WebKitPolicyDecision* decision, int type) {
  if (static_cast<WebKitPolicyDecisionType>(type) != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return std::nullopt;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision) == FALSE) return std::nullopt;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  if (response == nullptr) return std::nullopt;
  const char* uri = webkit_uri_response_get_uri(response);
  if (uri == nullptr) return std::nullopt;
  ServerAnswer answer{.url = uri, .status = static_cast<int>(webkit_uri_response_get_status_code(response))};
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    if (const char* value = soup_message_headers_get_one(headers, "Retry-After")) answer.retry_after = value;
    if (const char* value = soup_message_headers_get_one(headers, "Date")) answer.date = value;
  }
  return answer;
}

KeyStroke key_stroke_of(const GdkEventKey* event) {
  KeyStroke press;
  const auto state = static_cast<GdkModifierType>(event->state);
  press.ctrl = (state & GDK_CONTROL_MASK) != 0;
  press.shift = (state & GDK_SHIFT_MASK) != 0;
  press.alt = (state & GDK_MOD1_MASK) != 0;
  press.super = (state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK)) != 0;

  guint keyval = event->keyval;
  gunichar c = gdk_keyval_to_unicode(keyval);
  // A layout without Latin letters (Cyrillic, Greek): the same key in the first layout group.
  if (c > 0x7F) {
    guint latin = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0), 0,
                                            &latin, nullptr, nullptr, nullptr) &&
        gdk_keyval_to_unicode(latin) > 0 && gdk_keyval_to_unicode(latin) <= 0x7F) {
      keyval = latin;
      c = gdk_keyval_to_unicode(latin);
    }
  }
  if (c > 0x20 && c <= 0x7E) {
    press.key = std::string(1, static_cast<char>(c));
  } else if (const char* name = gdk_keyval_name(keyval)) {
    press.key = name;
  }
  return press;
}

// Carries the monitor to the watch that asked for it, unless the watch is gone by then.
struct NetworkWatch::Pending {
  NetworkWatch* watch;
};

NetworkWatch::NetworkWatch(std::function<void(bool available)> changed)
    : changed_(std::move(changed)), pending_(new Pending{this}) {
  // The answer comes back to the thread-default context of here, the main loop's.
  GTask* task = g_task_new(nullptr, nullptr, on_made, pending_);
  g_task_run_in_thread(task, +[](GTask* made, gpointer, gpointer, GCancellable*) {
    // A thread of GLib's pool has no context of its own: the monitor's signals and the
    // sources it makes belong to the main loop's.
    g_task_return_pointer(made, g_object_ref(g_network_monitor_get_default()), g_object_unref);
  });
  g_object_unref(task);
}

void NetworkWatch::on_made(GObject*, GAsyncResult* result, void* data) {
  auto* pending = static_cast<Pending*>(data);
  auto* monitor = static_cast<GNetworkMonitor*>(g_task_propagate_pointer(G_TASK(result), nullptr));
  NetworkWatch* watch = pending->watch;
  delete pending;
  if (watch == nullptr) {
    if (monitor != nullptr) g_object_unref(monitor);
    return;
  }
  watch->pending_ = nullptr;
  if (monitor != nullptr) watch->watch(monitor);
}

void NetworkWatch::watch(GNetworkMonitor* monitor) {
  monitor_ = monitor;
  // The netlink monitor emits network-changed; NetworkManager's (GLib 2.74) only notifies the
  // property. Both come to one report per turn of the main loop.
  signal_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_changed), this);
  notify_signal_ = g_signal_connect(monitor_, "notify::network-available", G_CALLBACK(on_notify), this);
  // Until now the network counted as there.
  if (!available()) report_soon();
}

NetworkWatch::~NetworkWatch() {
  if (pending_ != nullptr) pending_->watch = nullptr;
  if (idle_ != 0) g_source_remove(idle_);
  if (monitor_ == nullptr) return;
  if (signal_ != 0) g_signal_handler_disconnect(monitor_, signal_);
  if (notify_signal_ != 0) g_signal_handler_disconnect(monitor_, notify_signal_);
  g_object_unref(monitor_);
}

bool NetworkWatch::available() const {
  return monitor_ == nullptr || g_network_monitor_get_network_available(monitor_) != FALSE;
}

void NetworkWatch::on_changed(GNetworkMonitor*, int, void* self) { static_cast<NetworkWatch*>(self)->report_soon(); }

void NetworkWatch::on_notify(GObject*, GParamSpec*, void* self) { static_cast<NetworkWatch*>(self)->report_soon(); }

void NetworkWatch::report_soon() {
  if (idle_ != 0) return;
  idle_ = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* watch = static_cast<NetworkWatch*>(data);
        watch->idle_ = 0;
        if (watch->changed_) watch->changed_(watch->available());
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace zelk::platform::gtk
