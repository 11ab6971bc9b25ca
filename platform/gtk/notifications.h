// Desktop notifications through org.freedesktop.Notifications over GDBus, with click reports
// routed back to the notification's extra data. Nothing waits for the server: the bus, its
// capabilities and each Notify are asked for asynchronously with a time limit. Ids belong to
// the server that gave them: one that restarts starts its ids anew, and its capabilities are
// asked again.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/notifications.h"
#include "platform/platform.h"

namespace zelk::platform::gtk {

// The arguments of one Notify call.
struct NotifyCall {
  std::string app_name;
  std::string icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // key, label, key, label, ...
  std::string desktop_entry;
};

// The body as the server must get it: escaped when it parses markup, plain otherwise.
std::string notification_body(std::string_view text, bool server_parses_markup);

// What Notify gets for `notification` from a server announcing `capabilities`.
NotifyCall build_notify_call(const Notification& notification, const std::vector<std::string>& capabilities,
                             const BackendOptions& options);

class GtkNotifications : public Notifications {
 public:
  // Notifications shown and still open that keep their extra data for click reports.
  static constexpr std::size_t kRememberedNotifications = 200;
  // Notifications waiting for the bus or the server's capabilities; more fail at once.
  static constexpr std::size_t kMaxWaiting = 64;

  struct Timing {
    // How long one call to the server may take before it counts as failed.
    std::chrono::milliseconds call_timeout{3000};
    // How long a server that did not tell its capabilities is not asked again (unless another
    // one takes the name); notifications fail at once meanwhile.
    std::chrono::milliseconds capabilities_retry{30000};
  };

  explicit GtkNotifications(const BackendOptions& options) : GtkNotifications(options, Timing{}) {}
  GtkNotifications(const BackendOptions& options, Timing timing);
  ~GtkNotifications() override;
  GtkNotifications(const GtkNotifications&) = delete;
  GtkNotifications& operator=(const GtkNotifications&) = delete;

  void show(const Notification& notification, Done done) override;
  void set_action_listener(std::function<void(const NotificationAction&)> listener) override;

 private:
  struct Shown {
    std::map<std::string, std::string> extra;
    std::uint64_t serial = 0;
    std::string server;  // the unique bus name of the server that gave the id
  };
  struct Waiting {
    Notification notification;
    Done done;
  };
  // A Notify on its way to the server.
  struct Sent {
    std::map<std::string, std::string> extra;
    Done done;
  };
  // What an asynchronous callback gets: whether the facility still lives, and which call it is.
  struct Token {
    std::shared_ptr<bool> alive;
    GtkNotifications* self;
    std::uint64_t serial;
  };
  enum class Stage { Idle, Connecting, Asking, Ready };

  Token* token(std::uint64_t serial = 0) { return new Token{alive_, this, serial}; }
  void prepare();
  void give_up_connecting_later();
  void connected(GDBusConnection* connection, const GError* error);
  void ask_capabilities();
  void capabilities_replied(GVariant* reply, const GError* error);
  void fail_waiting(const std::string& message);
  void send(const Notification& notification, Done done);
  void notify_replied(std::uint64_t serial, GDBusMessage* reply, GError* error);

  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* signal, GVariant* parameters, gpointer self);
  void remember(std::uint32_t id, std::string server, std::map<std::string, std::string> extra);
  void action_invoked(const std::string& server, std::uint32_t id, std::string key);
  void closed(const std::string& server, std::uint32_t id);
  void server_changed(const std::string& old_owner);

  BackendOptions options_;
  Timing timing_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  GObjectPtr<GCancellable> cancellable_;

  // Main thread only.
  Stage stage_ = Stage::Idle;
  bool connect_deadline_ = false;
  GObjectPtr<GDBusConnection> connection_;
  std::optional<std::vector<std::string>> capabilities_;
  std::optional<std::chrono::steady_clock::time_point> capabilities_failed_at_;
  std::string capabilities_error_;
  // Counts the servers that took the name, so that a question the last one left unanswered
  // is not held against the next.
  std::uint64_t servers_seen_ = 0;
  std::uint64_t asked_server_ = 0;
  std::deque<Waiting> waiting_;
  std::uint64_t next_call_ = 0;
  std::map<std::uint64_t, Sent> sent_;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  guint owner_subscription_ = 0;

  // Shared with the signal handlers.
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, Shown> shown_;
  std::deque<std::pair<std::uint32_t, std::uint64_t>> order_;  // oldest first
  std::uint64_t next_serial_ = 0;
  std::function<void(const NotificationAction&)> listener_;
};

}  // namespace zelk::platform::gtk
