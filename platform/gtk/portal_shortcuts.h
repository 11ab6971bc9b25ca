// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts), the way
// a Wayland session offers them: one portal session per combination, bound with the
// combination as the preferred trigger; the desktop may ask the user before it answers.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/global_shortcuts.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/result.h"

namespace zelk::platform::gtk {

class PortalShortcuts {
 public:
  using Report = std::function<void(const Shortcut&, const ShortcutEvent&)>;

  // Newer portals identify a program outside a sandbox by what it registers before its first
  // portal call, then asks whether the session bus has a portal that offers global shortcuts.
  // Registering is not waited for (the bus keeps the two calls in order; an older portal does
  // not know the method, which changes nothing). `answer` runs on the calling thread's main
  // context once the portal has answered, or after a few seconds, or at once with false when
  // `cancellable` is cancelled.
  static void ask_offered(GDBusConnection* bus, const std::string& app_id, GCancellable* cancellable,
                          std::function<void(bool offered)> answer);

  PortalShortcuts(GObjectPtr<GDBusConnection> bus, Report report);
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // Main loop only; `done` runs there once the portal has answered (or stopped answering).
  void bind(const Shortcut& shortcut, const ShortcutPurpose& purpose, GlobalShortcuts::Done done);
  Status unbind(const Shortcut& shortcut);

 private:
  enum class Stage { CreatingSession, Binding };
  // A binding on its way: the request the portal will answer, and what follows.
  struct Pending {
    Shortcut shortcut;
    ShortcutPurpose purpose;
    GlobalShortcuts::Done done;
    Stage stage = Stage::CreatingSession;
    std::string request_path;
    std::string session;
    guint response_subscription = 0;
    guint timeout = 0;
  };
  struct Bound {
    Shortcut shortcut;
    std::string name;
    std::string session;
  };
  // What a callback gets: the backend while it lives, and which binding it is about.
  struct Token {
    std::shared_ptr<bool> alive;
    PortalShortcuts* self;
    std::uint64_t serial;
  };

  std::string next_token();
  std::string request_path_for(const std::string& token) const;
  void expect_response(std::uint64_t serial, const std::string& request_path);
  void call_portal(std::uint64_t serial, const char* method, GVariant* parameters);
  void call_replied(std::uint64_t serial, GVariant* reply, GError* error);
  void responded(std::uint64_t serial, const std::string& path, std::uint32_t code, GVariant* results);
  void finish(std::uint64_t serial, Status outcome);
  void shortcut_signal(const char* signal, GVariant* parameters);
  void close_session(const std::string& session);
  Token* token(std::uint64_t serial) { return new Token{alive_, this, serial}; }

  GObjectPtr<GDBusConnection> bus_;
  Report report_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  guint shortcut_subscription_ = 0;
  std::uint64_t next_serial_ = 0;
  std::uint64_t next_token_ = 0;
  std::map<std::uint64_t, Pending> pending_;
  std::vector<Bound> bound_;
};

}  // namespace zelk::platform::gtk
