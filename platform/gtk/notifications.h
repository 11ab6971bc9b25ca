// Desktop notifications through org.freedesktop.Notifications over GDBus, with click reports
// routed back to the notification's extra data. Ids belong to the server that gave them: one
// that restarts starts its ids anew, and its capabilities are asked again.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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

  explicit GtkNotifications(const BackendOptions& options);
  ~GtkNotifications() override;
  GtkNotifications(const GtkNotifications&) = delete;
  GtkNotifications& operator=(const GtkNotifications&) = delete;

  Status show(const Notification& notification) override;
  void set_action_listener(std::function<void(const NotificationAction&)> listener) override;

 private:
  struct Shown {
    std::map<std::string, std::string> extra;
    std::uint64_t serial = 0;
    std::string server;  // the unique bus name of the server that gave the id
  };

  Result<GDBusConnection*> connect_locked();
  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* signal, GVariant* parameters, gpointer self);
  void remember(std::uint32_t id, std::string server, std::map<std::string, std::string> extra);
  void action_invoked(const std::string& server, std::uint32_t id, std::string key);
  void closed(const std::string& server, std::uint32_t id);
  void server_changed(const std::string& old_owner);

  BackendOptions options_;
  std::mutex mutex_;
  GObjectPtr<GDBusConnection> connection_;
  std::optional<std::vector<std::string>> capabilities_;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  guint owner_subscription_ = 0;
  std::unordered_map<std::uint32_t, Shown> shown_;
  std::deque<std::pair<std::uint32_t, std::uint64_t>> order_;  // oldest first
  std::uint64_t next_serial_ = 0;
  std::function<void(const NotificationAction&)> listener_;
};

}  // namespace zelk::platform::gtk
