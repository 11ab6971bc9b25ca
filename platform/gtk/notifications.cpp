// Notifications over raw GDBus. The server's capabilities are asked once and decide whether the
// body is escaped markup and whether a click action is offered; a server that does not tell
// them is left alone for a while, so that one that hangs costs one time-out, not one per
// notification. Every call is asynchronous, answered on the main loop, and cancelled when the
// facility goes. Click and close signals are accepted only from the notification service and
// only for ids this program was given.
#include "platform/gtk/notifications.h"
#include "platform/gtk/session_bus.h"

#include <algorithm>
#include <memory>

namespace zelk::platform::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kClickAction = "default";

bool has(const std::vector<std::string>& capabilities, std::string_view name) {
  return std::find(capabilities.begin(), capabilities.end(), name) != capabilities.end();
}

// D-Bus strings must be UTF-8; a stray byte would make the whole call invalid.
std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
  g_autofree gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  return fixed;
}

}  // namespace

std::string notification_body(std::string_view text, bool server_parses_markup) {
  std::string plain = valid_utf8(text);
  if (!server_parses_markup) return plain;
  g_autofree gchar* escaped = g_markup_escape_text(plain.data(), static_cast<gssize>(plain.size()));
  return escaped;
}

NotifyCall build_notify_call(const Notification& notification, const std::vector<std::string>& capabilities,
                             const BackendOptions& options) {
  NotifyCall call;
  call.app_name = valid_utf8(options.product_name);
  call.summary = valid_utf8(notification.title);
  call.body = notification_body(notification.body, has(capabilities, "body-markup"));
  // Without the capability a server may never report clicks; some show the action as a button.
  if (has(capabilities, "actions")) call.actions = {kClickAction, valid_utf8(options.notification_open_label)};
  call.desktop_entry = valid_utf8(options.app_id);
  return call;
}

GtkNotifications::GtkNotifications(const BackendOptions& options, Timing timing)
    : options_(options), timing_(timing), cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}

GtkNotifications::~GtkNotifications() {
  // Callbacks still on their way see the flag and free their token only; the answers they
  // would have carried are dropped with the waiting notifications.
  *alive_ = false;
  g_cancellable_cancel(cancellable_.get());
  if (connection_) {
    if (action_subscription_) g_dbus_connection_signal_unsubscribe(connection_.get(), action_subscription_);
    if (closed_subscription_) g_dbus_connection_signal_unsubscribe(connection_.get(), closed_subscription_);
    if (owner_subscription_) g_dbus_connection_signal_unsubscribe(connection_.get(), owner_subscription_);
  }
}

void GtkNotifications::show(const Notification& notification, Done done) {
  if (stage_ == Stage::Ready) return send(notification, std::move(done));
  if (stage_ == Stage::Idle && capabilities_failed_at_ &&
      std::chrono::steady_clock::now() - *capabilities_failed_at_ < timing_.capabilities_retry)
    return done(fail(capabilities_error_));
  if (waiting_.size() >= kMaxWaiting) return done(fail("too many notifications are waiting for the server"));
  waiting_.push_back({notification, std::move(done)});
  prepare();
  if (stage_ == Stage::Connecting && !connect_deadline_) give_up_connecting_later();
}

void GtkNotifications::give_up_connecting_later() {
  // Joining the bus has no time limit of its own: the notifications waiting for it are given
  // up after a call's, while the connection goes on being made.
  connect_deadline_ = true;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(timing_.call_timeout.count()),
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Token*>(data);
        if (!*t->alive) return G_SOURCE_REMOVE;
        t->self->connect_deadline_ = false;
        if (t->self->stage_ == Stage::Connecting) t->self->fail_waiting("the session bus did not answer");
        return G_SOURCE_REMOVE;
      },
      token(), [](gpointer data) { delete static_cast<Token*>(data); });
}

void GtkNotifications::prepare() {
  if (stage_ == Stage::Connecting || stage_ == Stage::Asking) return;
  if (connection_) return ask_capabilities();
  stage_ = Stage::Connecting;
  join_session_bus(cancellable_.get(), alive_, [this](GObjectPtr<GDBusConnection> bus, const GError* error) {
    connected(bus.release(), error);
  });
}

void GtkNotifications::connected(GDBusConnection* connection, const GError* error) {
  connection_ = GObjectPtr<GDBusConnection>::adopt(connection);
  if (!connection_) {
    stage_ = Stage::Idle;
    // Not remembered: without a session bus a try costs nothing, and one may come later.
    return fail_waiting(std::string("no session bus: ") + (error ? error->message : "unknown error"));
  }
  // Signals reach the thread-default context of the subscribing thread: the main loop's.
  action_subscription_ = g_dbus_connection_signal_subscribe(
      connection_.get(), kService, kInterface, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &GtkNotifications::on_signal, this, nullptr);
  closed_subscription_ = g_dbus_connection_signal_subscribe(
      connection_.get(), kService, kInterface, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &GtkNotifications::on_signal, this, nullptr);
  owner_subscription_ = g_dbus_connection_signal_subscribe(
      connection_.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
      kService, G_DBUS_SIGNAL_FLAGS_NONE, &GtkNotifications::on_signal, this, nullptr);
  ask_capabilities();
}

void GtkNotifications::ask_capabilities() {
  stage_ = Stage::Asking;
  asked_server_ = servers_seen_;
  g_dbus_connection_call(
      connection_.get(), kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timing_.call_timeout.count()), cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Token> t(static_cast<Token*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (*t->alive) t->self->capabilities_replied(reply, error);
      },
      token());
}

void GtkNotifications::capabilities_replied(GVariant* reply, const GError* error) {
  // Another server took the name meanwhile: the answer (or its absence) was the last one's.
  if (asked_server_ != servers_seen_) return ask_capabilities();
  if (reply == nullptr) {
    stage_ = Stage::Idle;
    capabilities_failed_at_ = std::chrono::steady_clock::now();
    capabilities_error_ = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
                              ? "the notification server did not answer"
                              : "no notification server";
    return fail_waiting(capabilities_error_);
  }
  std::vector<std::string> capabilities;
  g_autoptr(GVariantIter) iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) capabilities.emplace_back(name);
  capabilities_ = std::move(capabilities);
  capabilities_failed_at_.reset();
  stage_ = Stage::Ready;
  std::deque<Waiting> waiting = std::exchange(waiting_, {});
  for (auto& w : waiting) send(w.notification, std::move(w.done));
}

void GtkNotifications::fail_waiting(const std::string& message) {
  std::deque<Waiting> waiting = std::exchange(waiting_, {});
  for (auto& w : waiting) w.done(fail(message));
}

void GtkNotifications::send(const Notification& notification, Done done) {
  const NotifyCall call = build_notify_call(notification, *capabilities_, options_);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& item : call.actions) g_variant_builder_add(&actions, "s", item.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(call.desktop_entry.c_str()));

  // Sent as a message, so that the reply tells which server gave the id.
  auto message = GObjectPtr<GDBusMessage>::adopt(g_dbus_message_new_method_call(kService, kPath, kInterface, "Notify"));
  g_dbus_message_set_body(message.get(), g_variant_new("(susssasa{sv}i)", call.app_name.c_str(), 0u, call.icon.c_str(),
                                                       call.summary.c_str(), call.body.c_str(), &actions, &hints, -1));
  const std::uint64_t serial = ++next_call_;
  sent_[serial] = Sent{notification.extra, std::move(done)};
  g_dbus_connection_send_message_with_reply(
      connection_.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, static_cast<int>(timing_.call_timeout.count()),
      nullptr, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Token> t(static_cast<Token*>(data));
        g_autoptr(GError) error = nullptr;
        auto reply = GObjectPtr<GDBusMessage>::adopt(
            g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &error));
        if (*t->alive) t->self->notify_replied(t->serial, reply.get(), error);
      },
      token(serial));
}

void GtkNotifications::notify_replied(std::uint64_t serial, GDBusMessage* reply, GError* error) {
  auto node = sent_.extract(serial);
  if (node.empty()) return;
  Sent sent = std::move(node.mapped());
  g_autoptr(GError) remote = nullptr;
  if (reply != nullptr && g_dbus_message_to_gerror(reply, &remote)) reply = nullptr;
  if (reply == nullptr) {
    const GError* why = remote != nullptr ? remote : error;
    if (why != nullptr && g_error_matches(why, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      return sent.done(fail("the notification server did not answer"));
    return sent.done(fail(why != nullptr ? why->message : "the notification server did not answer"));
  }
  GVariant* body = g_dbus_message_get_body(reply);
  const char* server = g_dbus_message_get_sender(reply);
  if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")))
    return sent.done(fail("the notification server answered Notify with something else than an id"));
  guint32 id = 0;
  g_variant_get(body, "(u)", &id);
  remember(id, server != nullptr ? server : "", std::move(sent.extra));
  sent.done(ok());
}

void GtkNotifications::set_action_listener(std::function<void(const NotificationAction&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void GtkNotifications::remember(std::uint32_t id, std::string server, std::map<std::string, std::string> extra) {
  std::lock_guard lock(mutex_);
  const std::uint64_t serial = ++next_serial_;
  shown_[id] = Shown{std::move(extra), serial, std::move(server)};
  order_.emplace_back(id, serial);
  while (order_.size() > kRememberedNotifications) {
    const auto [old_id, old_serial] = order_.front();
    order_.pop_front();
    // An id may have been closed and handed out again since; only its own entry goes.
    if (auto it = shown_.find(old_id); it != shown_.end() && it->second.serial == old_serial) shown_.erase(it);
  }
}

void GtkNotifications::on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                 const gchar* signal, GVariant* parameters, gpointer self) {
  auto* notifications = static_cast<GtkNotifications*>(self);
  const std::string from = sender != nullptr ? sender : "";
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    notifications->action_invoked(from, id, key);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    notifications->closed(from, id);
  } else if (g_strcmp0(signal, "NameOwnerChanged") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) {
    const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    if (g_strcmp0(name, kService) == 0) notifications->server_changed(old_owner);
  }
}

void GtkNotifications::action_invoked(const std::string& server, std::uint32_t id, std::string key) {
  std::function<void(const NotificationAction&)> listener;
  NotificationAction action;
  {
    std::lock_guard lock(mutex_);
    auto it = shown_.find(id);
    if (it == shown_.end() || it->second.server != server || !listener_) return;
    listener = listener_;
    action.action = key == kClickAction ? "tap" : std::move(key);
    action.extra = it->second.extra;
  }
  listener(action);
}

void GtkNotifications::closed(const std::string& server, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  if (auto it = shown_.find(id); it != shown_.end() && it->second.server == server) shown_.erase(it);
}

void GtkNotifications::server_changed(const std::string& old_owner) {
  // The next notification asks the new server what it can do, at once. A question on its way
  // still lands; a failed one is not held against the new server.
  if (stage_ == Stage::Ready) stage_ = Stage::Idle;
  ++servers_seen_;
  capabilities_.reset();
  capabilities_failed_at_.reset();
  std::lock_guard lock(mutex_);
  std::erase_if(shown_, [&](const auto& entry) { return entry.second.server == old_owner; });
}

}  // namespace zelk::platform::gtk
