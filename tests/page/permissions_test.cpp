// The permission layer: only the commands handed in (the program's four), only the main window,
// only the start page and the web application's own https origin.
#include "src/page/permissions.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/settings.h"

namespace zelk {
namespace {

// The identity and API hosts are filled in beside the app address so that their rows in the tables
// are refused as hosts the settings know, not as strangers. The app address is a parameter because
// one test needs it with an explicit port.
Settings test_settings(std::string app_url) {
  Settings s;
  s.app_url = std::move(app_url);
  s.api_url = "https://api.zelk.test";
  s.identity_hosts = {"accounts.id.test"};
  s.embedded_scheme = "zelk";
  s.main_label = "main";
  return s;
}

// The order is part of the expectations: a granted command is answered with its index here, so
// "set_badge" must give 1 and "voice_hotkeys" 3.
constexpr std::array<std::string_view, 4> kCommands = {"notify", "set_badge", "check_update", "voice_hotkeys"};

// A missing url and an empty one are separate inputs, which is why the field is optional; `what`
// goes into the failure trace.
struct PageCase {
  const char* what;
  std::optional<std::string> url;
  bool allowed;
};

// Crosses every page with every command, so the 18 rows of the first table make 72 checks. The
// outcome may depend on the page alone; a command changes just the index or the name in the error
// text.
void expect_page_cases(const Settings& settings, const std::vector<PageCase>& cases) {
  for (const auto& c : cases) {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
      const std::string command(kCommands[i]);
      SCOPED_TRACE(std::string(c.what) + " / " + command);
      auto result = check_command_permission(kCommands, command, "main", c.url, settings);
      if (c.allowed) {
        // ASSERT leaves this helper at once, so the result is never dereferenced when it holds an
        // error.
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, i) << "the command's place among the granted names";
      } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), std::string("Command ") + command + " not allowed by ACL");
        // The text comparison above does not cover the kind, so it is checked separately.
        EXPECT_EQ(result.error().kind, platform::ErrorKind::NotAllowed);
      }
    }
  }
}

// An allowed https row must match the app address in scheme, host and effective port. A written
// :443 equals the implied one and host case is ignored, while http on 443 still fails by its
// scheme. Path, query and fragment play no part.
TEST(CommandPermission, PagesOfTheMainWindow) {
  expect_page_cases(test_settings("https://app.zelk.test"),
                    {
                        {"app origin", "https://app.zelk.test/chat/7?tab=files#m3", true},
                        {"app origin root", "https://app.zelk.test/", true},
                        {"default port written out", "https://app.zelk.test:443/chat", true},
                        {"upper-case host", "https://APP.zelk.test/", true},
                        {"start page", "zelk://localhost/index.html", true},
                        {"identity host", "https://accounts.id.test/signin", false},
                        {"api host", "https://api.zelk.test/v1", false},
                        {"same host over http", "http://app.zelk.test/", false},
                        {"same host over http on 443", "http://app.zelk.test:443/", false},
                        {"same host other port", "https://app.zelk.test:8443/", false},
                        {"sub-domain", "https://evil.app.zelk.test/", false},
                        {"host as prefix", "https://app.zelk.test.evil.test/", false},
                        {"same host over wss", "wss://app.zelk.test/", false},
                        {"data address", "data:text/html,hello", false},
                        {"about:blank", "about:blank", false},
                        {"not an address", "app.zelk.test/chat", false},
                        {"empty address", "", false},
                        {"no address", std::nullopt, false},
                    });
}

TEST(CommandPermission, AppOriginWithAnExplicitPort) {
  expect_page_cases(test_settings("https://127.0.0.1:47443"),
                    {
                        {"app origin", "https://127.0.0.1:47443/chat", true},
                        {"default port", "https://127.0.0.1/chat", false},
                        {"http on the same port", "http://127.0.0.1:47443/chat", false},
                        {"other loopback host", "https://127.0.0.2:47443/", false},
                    });
}

// The page is one that passes for "main", so the label alone causes each refusal. It is compared
// exactly: a capital, a trailing space, an empty label or a longer one that begins with "main"
// does not match.
TEST(CommandPermission, OnlyTheMainWindow) {
  const Settings settings = test_settings("https://app.zelk.test");
  for (const char* label : {"other", "Main", "main ", "", "main2"}) {
    for (std::string_view name : kCommands) {
      const std::string command(name);
      SCOPED_TRACE(std::string("label '") + label + "' / " + command);
      auto result = check_command_permission(kCommands, command, label, "https://app.zelk.test/", settings);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), std::string("Command ") + command + " not allowed by ACL");
    }
  }
}

// Both pages pass for granted names, so the refusals come from the name. Near misses such as
// "Notify", "notify " and "set-badge" show an exact comparison, and the empty name leaves two
// spaces in a row in the error text.
TEST(CommandPermission, NothingButTheGrantedCommands) {
  const Settings settings = test_settings("https://app.zelk.test");
  for (const char* command : {"plugin:window|close", "plugin:event|listen", "plugin:menu|popup",
                              "plugin:dialog|message", "plugin:global-shortcut|register",
                              "plugin:notification|notify", "plugin:updater|check", "Notify", "notify ",
                              "set-badge", "", "allow-notify"}) {
    for (const char* page : {"https://app.zelk.test/", "zelk://localhost/index.html"}) {
      SCOPED_TRACE(std::string(command) + " from " + page);
      auto result = check_command_permission(kCommands, command, "main", page, settings);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), std::string("Command ") + command + " not allowed by ACL");
    }
  }
}

// The names handed in are the grants: a name left out is refused like any other, and the place
// answered is the one in the list given.
TEST(CommandPermission, TheNamesHandedInDecide) {
  const Settings settings = test_settings("https://app.zelk.test");
  // The order differs from kCommands on purpose: "voice_hotkeys" is 3 there and 0 here, so an
  // index taken from a fixed table would fail.
  const std::vector<std::string_view> granted = {"voice_hotkeys", "notify"};
  const struct {
    const char* command;
    // No place means that the name must be refused.
    std::optional<std::size_t> place;
  } cases[] = {
      {"voice_hotkeys", 0},
      {"notify", 1},
      {"set_badge", std::nullopt},
      {"check_update", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto result = check_command_permission(granted, c.command, "main", "https://app.zelk.test/", settings);
    if (c.place) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, *c.place);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
  // An empty list grants nothing, even to the main window on the app origin.
  auto none = check_command_permission({}, "notify", "main", "https://app.zelk.test/", settings);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "Command notify not allowed by ACL");
}

}  // namespace
}  // namespace zelk
