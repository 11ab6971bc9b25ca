// The GlobalShortcuts portal over GDBus. Each method answers with a request object at once and
// the outcome later as that request's Response signal, so each binding is a small chain:
// CreateSession → Response (session handle) → BindShortcuts → Response (the shortcuts bound).
// The Response of a request is listened for on its predictable path before the call is made.
#include "platform/gtk/portal_shortcuts.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/gtk/shortcut_keys.h"

namespace zelk::platform::gtk {

namespace {

// Runs each binding as a chain of asynchronous D-Bus steps, tied together by a serial. A binding
// lives in pending_ from bind until finish takes it out; success moves it to bound_, where
// shortcut_signal looks up the presses and releases the portal reports. Callbacks never hold a
// bare pointer to the object: each gets a Token of its own with a shared alive flag, and looks its
// serial up again, since the binding may have ended in the meantime. The signal subscriptions and
// the timeout free their Token through a destroy notify, a method call's reply handler frees its
// own.
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr const char* kRegistry = "org.freedesktop.host.portal.Registry";
// Limits only the wait for a method's immediate reply, which carries the request handle. The
// user's answer comes later as a signal and has the longer limit below.
constexpr int kCallTimeoutMs = 5000;
// How long the user may take over the desktop's question before the binding counts as refused.
constexpr guint kAnswerTimeoutSeconds = 120;

// A GVariant is not a GObject, so the smart pointer needs this release function in place of
// g_object_unref.
void free_variant(gpointer variant) { g_variant_unref(static_cast<GVariant*>(variant)); }
using VariantPtr = GObjectPtr<GVariant, free_variant>;

// Takes a string or an object path, as g_variant_get_string reads both. A missing key or a value
// of another type gives an empty string, which the caller treats as no value.
std::string string_member(GVariant* dict, const char* key) {
  VariantPtr value = VariantPtr::adopt(g_variant_lookup_value(dict, key, nullptr));
  if (!value) return {};
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH))
    return g_variant_get_string(value.get(), nullptr);
  return {};
}

}  // namespace

// Asks for the interface's version but never reads the number: any reply of the expected type
// means offered. An error, a timeout or a cancelled call gives a null reply and so false. Register
// gets no callback, because its outcome is not used.
void PortalShortcuts::ask_offered(GDBusConnection* bus, const std::string& app_id, GCancellable* cancellable,
                                  std::function<void(bool offered)> answer) {
  g_dbus_connection_call(
      bus, kPortal, kPortalPath, kRegistry, "Register",
      g_variant_new("(s@a{sv})", app_id.c_str(), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
  using Answer = std::function<void(bool)>;
  g_dbus_connection_call(
      bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kGlobalShortcuts, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the function allocated for this call, so that it is freed after its single
        // use, also when the call was cancelled.
        std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
        VariantPtr reply = VariantPtr::adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        (*answer)(static_cast<bool>(reply));
      },
      new Answer(std::move(answer)));
}

PortalShortcuts::PortalShortcuts(GObjectPtr<GDBusConnection> bus, Report report)
    : bus_(std::move(bus)), report_(std::move(report)) {
  // No signal name is given, so every signal of the interface arrives here and shortcut_signal
  // sorts them. The token's serial 0 belongs to no binding, as bind counts from 1.
  shortcut_subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kPortal, kGlobalShortcuts, nullptr, kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
         gpointer data) {
        auto* t = static_cast<Token*>(data);
        if (*t->alive) t->self->shortcut_signal(signal, parameters);
      },
      token(0), [](gpointer data) { delete static_cast<Token*>(data); });
}

// Clearing the flag first turns method replies still on their way into no-ops, since those calls
// have no cancellable. Removing the subscriptions and timers releases their tokens. The `done` of
// a binding still pending is not called.
PortalShortcuts::~PortalShortcuts() {
  *alive_ = false;
  if (shortcut_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), shortcut_subscription_);
  for (auto& [serial, pending] : pending_) {
    if (pending.response_subscription != 0)
      g_dbus_connection_signal_unsubscribe(bus_.get(), pending.response_subscription);
    if (pending.timeout != 0) g_source_remove(pending.timeout);
    if (!pending.session.empty()) close_session(pending.session);
  }
  // Sessions end with the connection too, so nothing waits for these to be sent.
  for (const Bound& b : bound_) close_session(b.session);
}

// Request and session tokens share one counter, so no two handles made by this object are alike.
std::string PortalShortcuts::next_token() { return "zelk_" + std::to_string(++next_token_); }

// Builds the path the portal derives from the caller's bus name: the leading colon goes and dots
// become underscores. For the name ":1.42" and the token "zelk_3" the result is
// "/org/freedesktop/portal/desktop/request/1_42/zelk_3".
std::string PortalShortcuts::request_path_for(const std::string& token) const {
  std::string sender = g_dbus_connection_get_unique_name(bus_.get()) ? g_dbus_connection_get_unique_name(bus_.get()) : "";
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// Starts the chain and returns before anything is settled; finish calls `done` later. If this is
// the object's first binding, the request gets zelk_1 and the session zelk_2, and the later
// BindShortcuts request gets zelk_3 unless another bind came between. One timer covers the whole
// chain, both requests included.
void PortalShortcuts::bind(const Shortcut& shortcut, const ShortcutPurpose& purpose, GlobalShortcuts::Done done) {
  const std::uint64_t serial = ++next_serial_;
  Pending& pending = pending_[serial];
  pending.shortcut = shortcut;
  pending.purpose = purpose;
  pending.done = std::move(done);
  pending.timeout = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kAnswerTimeoutSeconds,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Token*>(data);
        if (!*t->alive) return G_SOURCE_REMOVE;
        auto it = t->self->pending_.find(t->serial);
        if (it == t->self->pending_.end()) return G_SOURCE_REMOVE;
        // This source is running and removes itself by its return value. With the id cleared,
        // finish does not try to remove it a second time.
        it->second.timeout = 0;
        // Dismisses the question the desktop may still be showing.
        g_dbus_connection_call(t->self->bus_.get(), kPortal, it->second.request_path.c_str(), kRequest, "Close",
                               nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        t->self->finish(t->serial, fail("the desktop did not answer"));
        return G_SOURCE_REMOVE;
      },
      token(serial), [](gpointer data) { delete static_cast<Token*>(data); });

  const std::string request_token = next_token();
  const std::string session_token = next_token();
  // Has to come before the call, as the Response signal may arrive ahead of the method's own reply
  // and would be missed without a subscription.
  expect_response(serial, request_path_for(request_token));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(request_token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
  // Handing the builder's address to g_variant_new ends the builder and takes its contents, so it
  // needs no cleanup. The call in turn takes over the floating variant.
  call_portal(serial, "CreateSession", g_variant_new("(a{sv})", &options));
}

// Looks by id among finished bindings only; one still pending gives "not bound". Each combination
// has a session to itself, so closing it leaves the others in place.
Status PortalShortcuts::unbind(const Shortcut& shortcut) {
  auto it = std::find_if(bound_.begin(), bound_.end(), [&](const Bound& b) { return b.shortcut.id == shortcut.id; });
  if (it == bound_.end()) return fail("not bound");
  close_session(it->session);
  bound_.erase(it);
  return ok();
}

// Also moves a binding on to a new path: the old subscription goes first, so that a binding
// listens to one request at a time.
void PortalShortcuts::expect_response(std::uint64_t serial, const std::string& request_path) {
  auto it = pending_.find(serial);
  if (it == pending_.end()) return;
  Pending& pending = it->second;
  if (pending.response_subscription != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), pending.response_subscription);
  pending.request_path = request_path;
  pending.response_subscription = g_dbus_connection_signal_subscribe(
      bus_.get(), kPortal, kRequest, "Response", request_path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* parameters,
         gpointer data) {
        auto* t = static_cast<Token*>(data);
        // The type is checked before unpacking, because g_variant_get requires a format that
        // matches the value. The "@" in the format yields a new reference, which `owned` releases
        // after the call.
        if (!*t->alive || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
        guint32 code = 2;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &code, &results);
        VariantPtr owned = VariantPtr::adopt(results);
        t->self->responded(t->serial, path, code, results);
      },
      token(serial), [](gpointer data) { delete static_cast<Token*>(data); });
}

void PortalShortcuts::call_portal(std::uint64_t serial, const char* method, GVariant* parameters) {
  g_dbus_connection_call(
      bus_.get(), kPortal, kPortalPath, kGlobalShortcuts, method, parameters, G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The reply handler runs once for every call, failed ones included, so it can own the
        // token.
        std::unique_ptr<Token> t(static_cast<Token*>(data));
        g_autoptr(GError) error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        VariantPtr owned = VariantPtr::adopt(reply);
        if (*t->alive) t->self->call_replied(t->serial, reply, error);
      },
      token(serial));
}

void PortalShortcuts::call_replied(std::uint64_t serial, GVariant* reply, GError* error) {
  auto it = pending_.find(serial);
  // The binding may already be over, by a timeout or by a Response that came before this reply.
  if (it == pending_.end()) return;
  if (reply == nullptr) {
    finish(serial, fail(error != nullptr ? error->message : "the portal did not answer"));
    return;
  }
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  // Portals older than the predictable request path answer with a path of their own.
  if (handle != nullptr && it->second.request_path != handle) expect_response(serial, handle);
}

// Drives the chain: the first successful Response brings the session and sends BindShortcuts, the
// second settles the binding. Comparing the path drops a late signal from a request the binding
// has moved on from. A code of 0 is success, 1 means the user cancelled, and other values end the
// binding too.
void PortalShortcuts::responded(std::uint64_t serial, const std::string& path, std::uint32_t code, GVariant* results) {
  auto it = pending_.find(serial);
  if (it == pending_.end() || it->second.request_path != path) return;
  Pending& pending = it->second;
  if (code != 0) {
    finish(serial, fail(code == 1 ? "the user declined the shortcut" : "the portal refused the shortcut"));
    return;
  }

  if (pending.stage == Stage::CreatingSession) {
    pending.session = string_member(results, "session_handle");
    if (pending.session.empty()) {
      finish(serial, fail("the portal gave no session"));
      return;
    }
    // The stage and the new request path are set before the call, so that the next Response is
    // read as the answer to BindShortcuts. `pending` stays valid throughout, as no step here
    // removes the map entry.
    pending.stage = Stage::Binding;
    const std::string request_token = next_token();
    expect_response(serial, request_path_for(request_token));

    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(pending.purpose.description.c_str()));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string(portal_trigger(pending.shortcut).c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    // The purpose's name serves as the shortcut's id in the portal. The same name is looked for in
    // the answer below and in each later signal.
    g_variant_builder_add(&shortcuts, "(sa{sv})", pending.purpose.name.c_str(), &properties);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(request_token.c_str()));
    call_portal(serial, "BindShortcuts",
                g_variant_new("(oa(sa{sv})sa{sv})", pending.session.c_str(), &shortcuts, "", &options));
    return;
  }

  // A shortcut the user left unassigned is missing from the answer.
  bool assigned = false;
  // If the list is absent or has another type, the pointer is null and the binding fails as
  // unassigned.
  VariantPtr shortcuts = VariantPtr::adopt(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
  if (shortcuts) {
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts.get());
    const gchar* id = nullptr;
    GVariant* properties = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
      VariantPtr owned = VariantPtr::adopt(properties);
      if (pending.purpose.name == id) assigned = true;
    }
  }
  finish(serial, assigned ? ok() : fail("the shortcut was not assigned"));
}

// Ends a binding exactly once: the entry leaves the map first, so a second call with the same
// serial finds nothing, and `done` may start or remove bindings without touching this one.
void PortalShortcuts::finish(std::uint64_t serial, Status outcome) {
  auto node = pending_.extract(serial);
  if (node.empty()) return;
  Pending pending = std::move(node.mapped());
  if (pending.response_subscription != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), pending.response_subscription);
  if (pending.timeout != 0) g_source_remove(pending.timeout);
  if (outcome) {
    // Recorded before `done` runs, so that the callback can already unbind it. A failed binding
    // closes its session instead, if it got as far as having one.
    bound_.push_back({pending.shortcut, pending.purpose.name, pending.session});
  } else if (!pending.session.empty()) {
    close_session(pending.session);
  }
  if (pending.done) pending.done(std::move(outcome));
}

// Passes on Activated as a press and Deactivated as a release, and drops other signals. Session
// and name must both match, so signals for a session already closed find nothing.
void PortalShortcuts::shortcut_signal(const char* signal, GVariant* parameters) {
  const bool pressed = g_strcmp0(signal, "Activated") == 0;
  if (!pressed && g_strcmp0(signal, "Deactivated") != 0) return;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
  const gchar* session = nullptr;
  const gchar* id = nullptr;
  guint64 timestamp = 0;
  g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, &timestamp, nullptr);
  auto it = std::find_if(bound_.begin(), bound_.end(),
                         [&](const Bound& b) { return b.session == session && b.name == id; });
  if (it == bound_.end()) return;
  // Copied because the report may unbind this shortcut, which erases the element `it` points to.
  const Shortcut shortcut = it->shortcut;
  report_(shortcut, ShortcutEvent{shortcut.id, pressed ? ShortcutState::Pressed : ShortcutState::Released});
}

// Sent without a callback, so no one learns whether the portal accepted it.
void PortalShortcuts::close_session(const std::string& session) {
  g_dbus_connection_call(bus_.get(), kPortal, session.c_str(), kSession, "Close", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace zelk::platform::gtk
