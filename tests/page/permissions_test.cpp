// The permission layer: only the four application commands, only the main window, only the
// start page and the web application's own https origin.
#include "src/page/permissions.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "src/app/settings.h"

namespace zelk {
namespace {

Settings test_settings(std::string app_url) {
  Settings s;
  s.app_url = std::move(app_url);
  s.api_url = "https://api.zelk.test";
  s.identity_hosts = {"accounts.id.test"};
  s.embedded_scheme = "zelk";
  s.main_label = "main";
  return s;
}

constexpr std::array<const char*, 4> kCommands = {"notify", "set_badge", "check_update", "voice_hotkeys"};

struct PageCase {
  const char* what;
  std::optional<std::string> url;
  bool allowed;
};

void expect_page_cases(const Settings& settings, const std::vector<PageCase>& cases) {
  for (const auto& c : cases) {
    for (const char* command : kCommands) {
      SCOPED_TRACE(std::string(c.what) + " / " + command);
      auto result = check_command_permission(command, "main", c.url, settings);
      if (c.allowed) {
        EXPECT_TRUE(result.has_value()) << result.error();
      } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), std::string("Command ") + command + " not allowed by ACL");
      }
    }
  }
}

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

TEST(CommandPermission, OnlyTheMainWindow) {
  const Settings settings = test_settings("https://app.zelk.test");
  for (const char* label : {"other", "Main", "main ", "", "main2"}) {
    for (const char* command : kCommands) {
      SCOPED_TRACE(std::string("label '") + label + "' / " + command);
      auto result = check_command_permission(command, label, "https://app.zelk.test/", settings);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), std::string("Command ") + command + " not allowed by ACL");
    }
  }
}

TEST(CommandPermission, NothingButTheFourCommands) {
  const Settings settings = test_settings("https://app.zelk.test");
  for (const char* command : {"plugin:window|close", "plugin:event|listen", "plugin:menu|popup",
                              "plugin:dialog|message", "plugin:global-shortcut|register",
                              "plugin:notification|notify", "plugin:updater|check", "Notify", "notify ",
                              "set-badge", "", "allow-notify"}) {
    for (const char* page : {"https://app.zelk.test/", "zelk://localhost/index.html"}) {
      SCOPED_TRACE(std::string(command) + " from " + page);
      auto result = check_command_permission(command, "main", page, settings);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), std::string("Command ") + command + " not allowed by ACL");
    }
  }
}

}  // namespace
}  // namespace zelk
