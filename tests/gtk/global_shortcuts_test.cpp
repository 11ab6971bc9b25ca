// The shortcut facility: the combinations it makes of parsed ones (keys, identifiers, the
// portal's trigger texts), and its choice of backend in a Wayland session, against a private
// session bus whose desktop portal never answers.
#include "platform/gtk/global_shortcuts.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "platform/gtk/shortcut_keys.h"
#include "tests/gtk/private_bus.h"

namespace zelk::platform::gtk {
namespace {

using namespace std::chrono_literals;

// Drops every call that reaches it, on the connection's own thread: a service that hangs.
GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  // The filter sees traffic in both directions. Only incoming calls are dropped, so the bus's
  // reply to this connection's own RequestName still gets through. A filter owns the message it is
  // given, so dropping it means releasing it and returning null.
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

// Sets a variable for the length of a scope, or unsets it when the value is null, and puts the
// earlier state back at the end, including the state of not being set. The name is kept as a
// pointer and not copied, so it must outlive the object; string literals do.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the variable changes, because the pointer from getenv may no
    // longer hold it afterwards.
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

constexpr std::uint32_t kCtrl = kShortcutCtrl, kAlt = kShortcutAlt, kShift = kShortcutShift;

TEST(GtkGlobalShortcutsKeys, CombinationsAndPortalTriggers) {
  GtkGlobalShortcuts shortcuts(BackendOptions{});
  // Keys are named by their physical code, so "KeyP" is accepted and "P" is not. A modifier key on
  // its own, a number with a leading zero, an empty code and an unknown modifier bit are refused
  // as well.
  const struct {
    KeyCombination combination;
    const char* trigger;  // nullptr: the facility has no such key
  } cases[] = {
      {{kCtrl | kShift, "KeyP"}, "CTRL+SHIFT+p"}, {{0, "F9"}, "F9"}, {{0, "F13"}, "F13"},
      {{kAlt | kShift, "Space"}, "ALT+SHIFT+space"}, {{kCtrl | kAlt | kShift, "Delete"}, "CTRL+ALT+SHIFT+Delete"},
      {{kCtrl, "Digit0"}, "CTRL+0"}, {{kShift, "ArrowUp"}, "SHIFT+Up"}, {{kCtrl, "PageDown"}, "CTRL+Page_Down"},
      {{kCtrl, "Quote"}, "CTRL+apostrophe"}, {{kCtrl, "Backquote"}, "CTRL+grave"}, {{kAlt, "Numpad7"}, "ALT+KP_7"},
      {{kCtrl, "NumpadDivide"}, "CTRL+KP_Divide"}, {{kCtrl, "NumpadDecimal"}, "CTRL+KP_Decimal"},
      {{kCtrl, "P"}, nullptr}, {{0, "F01"}, nullptr}, {{kCtrl, ""}, nullptr}, {{kCtrl, "Shift"}, nullptr},
      {{kCtrl | 1u << 3, "KeyP"}, nullptr},  // a modifier bit of no name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.combination.code);
    auto shortcut = shortcuts.shortcut_for(c.combination);
    if (c.trigger == nullptr) {
      EXPECT_FALSE(shortcut.has_value());
      continue;
    }
    ASSERT_TRUE(shortcut.has_value()) << shortcut.error();
    EXPECT_EQ(portal_trigger(*shortcut), c.trigger);
    EXPECT_EQ(shortcut->modifiers, c.combination.modifiers);
    EXPECT_EQ(shortcut->key, input_code(c.combination.code));
    // The shift binds tighter than the bar: modifiers sit from bit 16 upwards and the key code
    // below them. F13 without modifiers therefore has its bare key code as its identifier.
    EXPECT_EQ(shortcut->id, shortcut->modifiers << 16 | shortcut->key);
  }
}

TEST(GtkGlobalShortcutsKeys, EveryCombinationHasItsOwnIdentifier) {
  GtkGlobalShortcuts shortcuts(BackendOptions{});
  std::set<std::uint32_t> ids;
  int combinations = 0;
  // Counting up to the mask visits each set of modifiers once, from none to all of them together,
  // as long as the modifier bits are the lowest ones with no gap.
  for (std::uint32_t modifiers = 0; modifiers <= kShortcutModifiers; ++modifiers) {
    for (const char* key : {"KeyA", "KeyB", "Digit1", "F1", "F13", "Space", "Numpad1", "ArrowUp", "Pause"}) {
      auto shortcut = shortcuts.shortcut_for({modifiers, key});
      ASSERT_TRUE(shortcut.has_value());
      ids.insert(shortcut->id);
      ++combinations;
    }
  }
  // The set drops duplicates, so equal counts mean that no two combinations share an identifier.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(combinations));
}

TEST_F(BusTest, APortalThatNeverAnswersHoldsNeitherTheCallerNorTheMainLoop) {
  GDBusConnection* portal = other_client();
  // The filter goes in before the name is requested, so no call sent to the portal's name can
  // arrive while the connection would still answer it.
  g_dbus_connection_add_filter(portal, swallow_calls, nullptr, nullptr);
  // This call is synchronous because the name needs an owner before the facility looks for the
  // portal. Without an owner the bus would answer with an error at once, and nothing would hang.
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
  auto shortcut = shortcuts.shortcut_for({0, "F13"});
  ASSERT_TRUE(shortcut);

  std::optional<Status> outcome;
  const auto asked = std::chrono::steady_clock::now();
  shortcuts.register_shortcut(*shortcut, {.name = "ptt", .description = "눌러서 말하기"},
                              [&](Status s) { outcome = std::move(s); });
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms) << "the portal's answer is not waited for";
  // The callback must not have run inside register_shortcut: the result is still open when the
  // call returns.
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
  // The source holds a pointer to the local counter, so it is removed before the counter goes out
  // of scope.
  g_source_remove(ticker);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(*outcome);
  // At 50 ms a tick, 21 ticks take about a second, so the loop was really turning during the wait
  // and did not just run once at its end.
  EXPECT_GT(ticks, 20);
  g_dbus_connection_close_sync(portal, nullptr, nullptr);
  g_object_unref(portal);
}

}  // namespace
}  // namespace zelk::platform::gtk
