// The clipboard read rule: the asking document, the focus and the time since the user's input.
#include "src/page/clipboard_read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "src/app/settings.h"
#include "tests/fakes/production_settings.h"

namespace zelk {
namespace {

using platform::AskingDocument;

constexpr const char* kApp = "https://app.zelk.kr/chat/7";

TEST(ClipboardRead, OnlyTheAppsOwnTopDocumentReads) {
  const auto s = production_settings();
  struct Case {
    const char* what;
    std::optional<AskingDocument> asking;
    std::optional<std::string> page;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"the app's top document", AskingDocument{kApp, true}, kApp, true},
      {"the app's top document after pushState", AskingDocument{"https://app.zelk.kr:443/x#y", true}, kApp, true},
      {"the app's origin alone, as a runtime names it", AskingDocument{"https://app.zelk.kr", true}, kApp, true},
      // The page around it is the app's; the document that asks is not the top one.
      {"a frame of the app's own origin", AskingDocument{"https://app.zelk.kr/frame", false}, kApp, false},
      {"a foreign frame", AskingDocument{"https://ads.example/frame", false}, kApp, false},
      {"a foreign frame that calls itself top", AskingDocument{"https://ads.example/frame", true}, kApp, false},
      {"the backend cannot say who asks", std::nullopt, kApp, false},
      {"a foreign top document", AskingDocument{"https://accounts.google.com/signin", true},
       "https://accounts.google.com/signin", false},
      {"the app over plain http", AskingDocument{"http://app.zelk.kr/", true}, "http://app.zelk.kr/", false},
      {"the top page on screen is not the app's", AskingDocument{kApp, true}, "https://evil.example/", false},
      {"no page on screen", AskingDocument{kApp, true}, std::nullopt, false},
      {"an address that does not parse", AskingDocument{"not a url", true}, kApp, false},
  };
  for (const auto& c : cases) {
    platform::PermissionRequest request{.clipboard_read = true};
    request.window_focused = true;
    request.seconds_since_input = 0.3;
    request.asking_document = c.asking;
    EXPECT_EQ(clipboard_read_allowed(request, c.page, s), c.allowed) << c.what;
  }
}

TEST(ClipboardRead, OnlyInTheFocusedWindowShortlyAfterTheUsersInput) {
  const auto s = production_settings();
  struct Case {
    bool focused;
    std::optional<double> since_input;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {true, 0.0, true},
      {true, kClipboardReadAfterInputSeconds, true},
      {true, kClipboardReadAfterInputSeconds + 0.01, false},  // the user left it alone
      {true, std::nullopt, false},                             // no input at all yet
      {true, -0.5, false},                                     // a clock that went back
      {true, std::nan(""), false},
      {false, 0.2, false},                                     // hidden or behind another window
  };
  for (const auto& c : cases) {
    platform::PermissionRequest request{.clipboard_read = true};
    request.window_focused = c.focused;
    request.seconds_since_input = c.since_input;
    request.asking_document = AskingDocument{kApp, true};
    EXPECT_EQ(clipboard_read_allowed(request, kApp, s), c.allowed)
        << "focused " << c.focused << " since " << c.since_input.value_or(-99);
  }
}

}  // namespace
}  // namespace zelk
