// What the backend tells the core about the page's health: why a top-document load failed, in
// the program's terms, what the server answered it, and whether the system has a network
// (GNetworkMonitor).
#pragma once

#include <functional>
#include <optional>

#include "platform/main_window.h"

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GError GError;
typedef struct _GNetworkMonitor GNetworkMonitor;
typedef struct _GObject GObject;
typedef struct _GParamSpec GParamSpec;
typedef struct _GdkEventKey GdkEventKey;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace zelk::platform::gtk {

// `tls`: the load failed on the server's certificate (load-failed-with-tls-errors came first).
LoadFailureKind load_failure_kind(const GError* error, bool tls);

// The server's answer to the top document's load, for a response decision of the main frame's
// main resource; nothing for any other decision.
std::optional<ServerAnswer> server_answer_of(WebKitPolicyDecision* decision, int type);

// A key event as the core reads it: the character or key name of the keyboard's Latin layout.
KeyStroke key_stroke_of(const GdkEventKey* event);

// The system's network monitor, reporting each change to `changed` on the main thread (a
// burst of them once). The monitor is made on a worker thread, since making it can wait on a
// system service (NetworkManager on the system bus); until it is there the network counts as
// available, and a monitor that then finds none reports that.
class NetworkWatch {
 public:
  explicit NetworkWatch(std::function<void(bool available)> changed);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  bool available() const;

 private:
  struct Pending;
  static void on_made(GObject* source, GAsyncResult* result, void* pending);
  void watch(GNetworkMonitor* monitor);
  static void on_changed(GNetworkMonitor* monitor, int available, void* self);
  static void on_notify(GObject* monitor, GParamSpec* property, void* self);
  void report_soon();

  std::function<void(bool)> changed_;
  GNetworkMonitor* monitor_ = nullptr;  // the process's default monitor, referenced
  unsigned long signal_ = 0;
  unsigned long notify_signal_ = 0;
  unsigned idle_ = 0;  // a report is on its way
  Pending* pending_ = nullptr;  // the monitor is being made
};

}  // namespace zelk::platform::gtk
