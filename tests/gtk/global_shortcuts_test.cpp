// The shortcut facility's choice of backend in a Wayland session, against a private session
// bus whose desktop portal never answers.
#include "platform/gtk/global_shortcuts.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/gtk/private_bus.h"

namespace zelk::platform::gtk {
namespace {

using namespace std::chrono_literals;

// Drops every call that reaches it, on the connection's own thread: a service that hangs.
GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(BusTest, APortalThatNeverAnswersHoldsNeitherTheCallerNorTheMainLoop) {
  GDBusConnection* portal = other_client();
  g_dbus_connection_add_filter(portal, swallow_calls, nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(
      portal, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      nullptr);
  ASSERT_NE(owned, nullptr);
  g_variant_unref(owned);

  ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-zelk-test");
  ScopedEnv display("DISPLAY", nullptr);  // the fallback has no X server to grab keys on
  BackendOptions options;
  options.app_id = "com.pomet.desktop";
  GtkGlobalShortcuts shortcuts(options);
  auto shortcut = shortcuts.parse("F13");
  ASSERT_TRUE(shortcut);

  std::optional<Status> outcome;
  const auto asked = std::chrono::steady_clock::now();
  shortcuts.register_shortcut(*shortcut, {.name = "ptt", .description = "눌러서 말하기"},
                              [&](Status s) { outcome = std::move(s); });
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms) << "the portal's answer is not waited for";
  EXPECT_FALSE(outcome);

  // The loop turns while the portal is waited for; then the X fallback answers.
  int ticks = 0;
  const guint ticker = g_timeout_add(
      50,
      [](gpointer n) -> gboolean {
        ++*static_cast<int*>(n);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  iterate(15s, [&] { return outcome.has_value(); });
  g_source_remove(ticker);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(*outcome);
  EXPECT_GT(ticks, 20);
  g_dbus_connection_close_sync(portal, nullptr, nullptr);
  g_object_unref(portal);
}

}  // namespace
}  // namespace zelk::platform::gtk
