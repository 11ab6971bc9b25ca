// The navigation policy through its two handlers: what the main window may load, what goes to
// the system browser, that the page never gets a second window, and what frames inside the page
// and documents of other origins may make the window do.
#include "src/page/navigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/app/settings.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/production_settings.h"

namespace zelk {
namespace {

enum class Nav { Allow, External, Cancel };

constexpr const char* kAppPage = "https://app.zelk.kr/chat/7";

// A navigation of the top document that the user started on the app's page.
platform::NavigationRequest users_navigation(const std::string& url) {
  return {.url = url, .main_frame = true, .user_gesture = true, .redirect = false,
          .initiator = platform::NavigationInitiator::SameOrigin, .referrer = std::nullopt};
}

struct NavCase {
  std::string url;
  Nav expected;
};

TEST(NavigationHandler, DecidesEveryTopLevelNavigation) {
  const Settings settings = production_settings();
  const NavCase cases[] = {
      // The web application's own pages.
      {"https://app.zelk.kr", Nav::Allow},
      {"https://app.zelk.kr/", Nav::Allow},
      {"https://app.zelk.kr/chat/12?tab=files&x=%20#msg-9", Nav::Allow},
      {"https://app.zelk.kr:443/x", Nav::Allow},
      {"https://app.zelk.kr:0443/x", Nav::Allow},
      {"HTTPS://APP.ZELK.KR/Settings", Nav::Allow},
      {"https:app.zelk.kr/x", Nav::Allow},
      {"https:\\\\app.zelk.kr\\x", Nav::Allow},
      {"https://app.zel\tk.kr/x", Nav::Allow},
      {"https://app.zelk\n.kr/x", Nav::Allow},
      {"  https://app.zelk.kr/  ", Nav::Allow},
      {"https://user:pw@app.zelk.kr/", Nav::Allow},
      // Same host, other scheme or port.
      {"http://app.zelk.kr/", Nav::External},
      {"http://app.zelk.kr:443/", Nav::External},
      {"https://app.zelk.kr:8443/", Nav::External},
      {"https://app.zelk.kr./", Nav::External},
      // The API host, by host alone and only over https.
      {"https://api.zelk.kr/v1/files/3", Nav::Allow},
      {"https://API.zelk.kr/v1", Nav::Allow},
      {"https://api.zelk.kr:8443/v1", Nav::Allow},
      {"http://api.zelk.kr/v1", Nav::External},
      // Identity hosts, exactly.
      {"https://accounts.google.com/o/oauth2/v2/auth?client_id=x", Nav::Allow},
      {"https://ACCOUNTS.Google.COM/signin", Nav::Allow},
      {"https://accounts.google.co.kr/", Nav::Allow},
      {"https://accounts.youtube.com/accounts/SetSID", Nav::Allow},
      {"https://accounts.youtube.com:444/", Nav::Allow},
      {"http://accounts.google.com/", Nav::External},
      {"https://evil.accounts.google.com/", Nav::External},
      {"https://accounts.google.com.evil.com/", Nav::External},
      {"https://google.com/", Nav::External},
      // Other sites, including tricks that put the app host where it is not the host.
      {"https://example.com/", Nav::External},
      {"https://app.zelk.kr@evil.com/", Nav::External},
      {"https://app.zelk.kr:443@evil.com/", Nav::External},
      {"https://evil.com\\@app.zelk.kr", Nav::External},
      {"https://evil.com#@app.zelk.kr", Nav::External},
      {"https://app.zelk.kr.evil.com/", Nav::External},
      {"http://[::1]/", Nav::External},
      // Schemes the system handles.
      {"mailto:someone@example.com?subject=hi", Nav::External},
      {"MAILTO:someone@example.com", Nav::External},
      {"tel:+82-2-123-4567", Nav::External},
      // Schemes the window keeps.
      {"about:blank", Nav::Allow},
      {"about:srcdoc", Nav::Allow},
      {"data:text/html,<p>hi</p>", Nav::Allow},
      {"blob:https://app.zelk.kr/0f8b2c1e-1a2b-4c3d-9e8f-0123456789ab", Nav::Allow},
      {"zelk://localhost/index.html", Nav::Allow},
      {"ZELK:///index.html", Nav::Allow},
      // Everything else is cancelled without a word.
      {"javascript:alert(1)", Nav::Cancel},
      {"JavaScript://app.zelk.kr/%0Aalert(1)", Nav::Cancel},
      {"file:///etc/passwd", Nav::Cancel},
      {"ftp://app.zelk.kr/", Nav::Cancel},
      {"ws://app.zelk.kr/socket", Nav::Cancel},
      {"wss://app.zelk.kr/socket", Nav::Cancel},
      {"intent://scan/#Intent;scheme=zxing;end", Nav::Cancel},
      // Text that is no address.
      {"", Nav::Cancel},
      {"app.zelk.kr", Nav::Cancel},
      {"/chat", Nav::Cancel},
      {"https://", Nav::Cancel},
      {"https://app.zelk.kr:99999/", Nav::Cancel},
      {"https://app.zelk.kr%2F.evil.com/", Nav::Cancel},
      {"https://app zelk.kr/", Nav::Cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("navigation to \"" + c.url + "\"");
    fakes::FakeOpener opener;
    const bool allowed = handle_navigation(users_navigation(c.url), kAppPage, settings, opener);
    EXPECT_EQ(allowed, c.expected == Nav::Allow);
    // The system browser gets the address exactly as the page asked for it.
    const std::vector<std::string> opened =
        c.expected == Nav::External ? std::vector<std::string>{c.url} : std::vector<std::string>{};
    EXPECT_EQ(opener.opened, opened);
  }
}

enum class Popup { MainWindow, External, Nothing };

struct PopupCase {
  std::string url;
  Popup expected;
};

TEST(NewWindowHandler, NeverOpensASecondWindow) {
  const Settings settings = production_settings();
  const PopupCase cases[] = {
      // The app origin: the main window goes there.
      {"https://app.zelk.kr/chat/12#m", Popup::MainWindow},
      {"https://app.zelk.kr:443/x", Popup::MainWindow},
      {"HTTPS://App.Zelk.KR/x", Popup::MainWindow},
      {"https://app.zel\tk.kr/x", Popup::MainWindow},
      // Addresses a navigation would keep, opened as pop-ups, go to the system browser.
      {"https://api.zelk.kr/v1/files/3", Popup::External},
      {"https://accounts.google.com/o/oauth2/v2/auth", Popup::External},
      {"data:text/html,<p>hi</p>", Popup::External},
      {"blob:https://app.zelk.kr/0f8b2c1e-1a2b-4c3d-9e8f-0123456789ab", Popup::External},
      {"zelk://localhost/index.html", Popup::External},
      // Other sites and system schemes.
      {"https://example.com/", Popup::External},
      {"https://app.zelk.kr:8443/", Popup::External},
      {"http://app.zelk.kr/", Popup::External},
      {"https://app.zelk.kr@evil.com/", Popup::External},
      {"https://evil.com\\@app.zelk.kr", Popup::External},
      {"mailto:someone@example.com", Popup::External},
      {"tel:+82-2-123-4567", Popup::External},
      // Denied silently.
      {"about:blank", Popup::Nothing},
      {"ABOUT:blank", Popup::Nothing},
      {"javascript:alert(1)", Popup::Nothing},
      {"file:///etc/passwd", Popup::Nothing},
      {"ftp://example.com/", Popup::Nothing},
      {"ws://app.zelk.kr/", Popup::Nothing},
      {"", Popup::Nothing},
      {"not an address", Popup::Nothing},
      {"https://app.zelk.kr%2F.evil.com/", Popup::Nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("new window for \"" + c.url + "\"");
    fakes::FakeWindows windows;
    fakes::FakeOpener opener;
    platform::WindowConfig config;
    config.label = "main";
    ASSERT_TRUE(windows.create(config, {}));
    fakes::FakeWindow& main = *windows.main();

    handle_new_window(c.url, true, settings, opener, windows);

    EXPECT_EQ(windows.windows.size(), 1u);
    const std::vector<std::string> loads =
        c.expected == Popup::MainWindow ? std::vector<std::string>{"load_url " + c.url} : std::vector<std::string>{};
    EXPECT_EQ(main.calls, loads);
    const std::vector<std::string> opened =
        c.expected == Popup::External ? std::vector<std::string>{c.url} : std::vector<std::string>{};
    EXPECT_EQ(opener.opened, opened);
  }
}

TEST(NewWindowHandler, AppOriginPopupWithoutMainWindowLoadsNothing) {
  const Settings settings = production_settings();
  fakes::FakeWindows windows;
  fakes::FakeOpener opener;
  platform::WindowConfig config;
  config.label = "settings";
  ASSERT_TRUE(windows.create(config, {}));

  handle_new_window("https://app.zelk.kr/chat", true, settings, opener, windows);

  EXPECT_TRUE(windows.main()->calls.empty());
  EXPECT_TRUE(opener.opened.empty());
}

TEST(NavigationHandler, FailingBrowserStillKeepsTheWindowWhereItIs) {
  const Settings settings = production_settings();
  fakes::FakeOpener opener;
  opener.fail = true;
  EXPECT_FALSE(handle_navigation(users_navigation("https://example.com/"), kAppPage, settings, opener));
  EXPECT_FALSE(handle_navigation(users_navigation("mailto:a@b.c"), kAppPage, settings, opener));
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://example.com/", "mailto:a@b.c"}));
}

TEST(NavigationHandler, FramesLoadInPlaceAndNeverReachAnotherProgram) {
  const Settings settings = production_settings();
  const NavCase cases[] = {
      // Any web page, and what the window itself keeps, loads where the frame sits.
      {"https://www.youtube.com/embed/x", Nav::Allow},
      {"https://example.com/widget", Nav::Allow},
      {"http://example.com/plain", Nav::Allow},
      {"https://app.zelk.kr/frame", Nav::Allow},
      {"https://accounts.google.com/iframe", Nav::Allow},
      {"about:blank", Nav::Allow},
      {"about:srcdoc", Nav::Allow},
      {"data:text/html,<p>x</p>", Nav::Allow},
      {"blob:https://app.zelk.kr/0f8b2c1e-1a2b-4c3d-9e8f-0123456789ab", Nav::Allow},
      {"zelk://localhost/index.html", Nav::Allow},
      // The rest does not load, and nothing is handed over, the user's click included.
      {"mailto:someone@example.com", Nav::Cancel},
      {"tel:+82-2-123-4567", Nav::Cancel},
      {"javascript:alert(1)", Nav::Cancel},
      {"file:///etc/passwd", Nav::Cancel},
      {"ftp://example.com/", Nav::Cancel},
      {"ws://app.zelk.kr/socket", Nav::Cancel},
      {"zelk-held:stopped", Nav::Cancel},
      {"not an address", Nav::Cancel},
  };
  for (const auto& c : cases) {
    for (const bool gesture : {false, true}) {
      SCOPED_TRACE("frame navigation to \"" + c.url + "\"" + (gesture ? " by the user" : ""));
      fakes::FakeOpener opener;
      platform::NavigationRequest request = users_navigation(c.url);
      request.main_frame = false;
      request.user_gesture = gesture;
      request.initiator = platform::NavigationInitiator::CrossSite;
      EXPECT_EQ(handle_navigation(request, kAppPage, settings, opener), c.expected == Nav::Allow);
      EXPECT_TRUE(opener.opened.empty());
    }
  }
}

TEST(NavigationHandler, RefusesTopNavigationsThatAnotherOriginStartsWithoutTheUser) {
  using platform::NavigationInitiator;
  using platform::NavigationOutcome;
  const Settings settings = production_settings();
  struct Case {
    const char* what;
    std::optional<std::string> top;  // the document on screen
    std::string url;
    std::optional<std::string> referrer;
    NavigationInitiator initiator;
    bool redirect;
    NavigationOutcome without_gesture;
  };
  const std::string app = kAppPage;
  const std::string identity = "https://accounts.google.com/signin";
  const Case cases[] = {
      // The page itself: by its referrer, or by the engine's relation when it withholds one.
      {"app page to its own page", app, "https://app.zelk.kr/chat/8", "https://app.zelk.kr/chat/7",
       NavigationInitiator::SameOrigin, false, NavigationOutcome::Proceed},
      {"app page, no referrer", app, "https://app.zelk.kr/chat/8", std::nullopt, NavigationInitiator::SameOrigin,
       false, NavigationOutcome::Proceed},
      {"app page to another site", app, "https://example.com/", "https://app.zelk.kr/", NavigationInitiator::CrossSite,
       false, NavigationOutcome::HandOff},
      {"app page to mail", app, "mailto:a@b.c", std::nullopt, NavigationInitiator::Unknown, false,
       NavigationOutcome::HandOff},
      {"sign-in page posting back to the app", identity, "https://app.zelk.kr/auth/callback",
       "https://accounts.google.com/", NavigationInitiator::CrossSite, false, NavigationOutcome::Proceed},
      {"sign-in page, no referrer", identity, "https://app.zelk.kr/auth/callback", std::nullopt,
       NavigationInitiator::CrossSite, false, NavigationOutcome::Proceed},
      {"the program's own load", app, "https://app.zelk.kr/chat/9", std::nullopt, NavigationInitiator::NoDocument, false,
       NavigationOutcome::Proceed},
      {"first load, nothing on screen", std::nullopt, "https://app.zelk.kr/", "https://example.com/",
       NavigationInitiator::CrossSite, false, NavigationOutcome::Proceed},
      // A frame of another origin steering the window.
      {"frame names itself", app, "https://app.zelk.kr/steered", "https://ads.example/", NavigationInitiator::CrossSite,
       false, NavigationOutcome::Stop},
      {"frame withholds its referrer", app, "https://app.zelk.kr/steered", std::nullopt,
       NavigationInitiator::CrossSite, false, NavigationOutcome::Stop},
      {"frame of the app's own site", app, "https://app.zelk.kr/steered", std::nullopt, NavigationInitiator::SameSite,
       false, NavigationOutcome::Stop},
      {"frame to the sign-in host", app, "https://accounts.google.com/x", "https://ads.example/",
       NavigationInitiator::CrossSite, false, NavigationOutcome::Stop},
      {"frame to its own site", app, "https://ads.example/landing", std::nullopt, NavigationInitiator::SameOrigin,
       false, NavigationOutcome::Stop},
      {"frame to a third site, named", app, "https://phish.example/", "https://ads.example/",
       NavigationInitiator::CrossSite, false, NavigationOutcome::Stop},
      // A referrer that does not parse leaves the engine's relation to tell.
      {"unusable referrer", app, "https://app.zelk.kr/steered", "::", NavigationInitiator::CrossSite, false,
       NavigationOutcome::Stop},
      // A redirect continues a navigation already let through.
      {"redirect of an allowed navigation", app, "https://app.zelk.kr/next", "https://ads.example/",
       NavigationInitiator::CrossSite, true, NavigationOutcome::Proceed},
      {"redirect to another site", app, "https://example.com/", std::nullopt, NavigationInitiator::CrossSite, true,
       NavigationOutcome::HandOff},
      // What the window never loads stays refused either way.
      {"file address", app, "file:///etc/passwd", "https://app.zelk.kr/", NavigationInitiator::Unknown, false,
       NavigationOutcome::Stop},
  };
  for (const auto& c : cases) {
    for (const bool gesture : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (gesture ? ", by the user" : ""));
      platform::NavigationRequest request{.url = c.url, .main_frame = true, .user_gesture = gesture,
                                          .redirect = c.redirect, .initiator = c.initiator, .referrer = c.referrer};
      // With the user's gesture the address alone decides.
      NavigationOutcome expected = c.without_gesture;
      if (gesture && expected == NavigationOutcome::Stop) {
        auto url = parse_url(c.url);
        ASSERT_TRUE(url);
        const UrlVerdict verdict = classify_url(*url, settings);
        expected = verdict == UrlVerdict::Stay       ? NavigationOutcome::Proceed
                   : verdict == UrlVerdict::External ? NavigationOutcome::HandOff
                                                     : NavigationOutcome::Stop;
      }
      EXPECT_EQ(decide_navigation(request, c.top, settings), expected);
      // The handler acts only on a hand-off, and the pure answer matches it.
      fakes::FakeOpener opener;
      EXPECT_EQ(handle_navigation(request, c.top, settings, opener), expected == NavigationOutcome::Proceed);
      EXPECT_EQ(opener.opened,
                expected == NavigationOutcome::HandOff ? std::vector<std::string>{c.url} : std::vector<std::string>{});
    }
  }
}

TEST(NewWindowHandler, NothingWithoutTheUsersGesture) {
  const Settings settings = production_settings();
  for (const char* url : {"https://app.zelk.kr/popped", "https://example.com/", "mailto:a@b.c"}) {
    SCOPED_TRACE(url);
    fakes::FakeWindows windows;
    fakes::FakeOpener opener;
    platform::WindowConfig config;
    config.label = "main";
    ASSERT_TRUE(windows.create(config, {}));
    handle_new_window(url, false, settings, opener, windows);
    EXPECT_TRUE(windows.main()->calls.empty());
    EXPECT_TRUE(opener.opened.empty());
  }
}

TEST(AppOrigin, ComparesSchemeHostAndEffectivePort) {
  Settings settings = production_settings();
  auto check = [&](const char* address) {
    auto url = parse_url(address);
    return url && is_app_origin(*url, settings);
  };
  EXPECT_TRUE(check("https://app.zelk.kr:443/anything?q#f"));
  EXPECT_FALSE(check("https://app.zelk.kr:444/"));
  EXPECT_FALSE(check("wss://app.zelk.kr/"));

  // An app address on an explicit port (as in test builds) needs that port.
  settings.app_url = "https://127.0.0.1:47443";
  EXPECT_TRUE(check("https://127.0.0.1:47443/x"));
  EXPECT_TRUE(check("https://0x7f.1:47443/x"));
  EXPECT_FALSE(check("https://127.0.0.1/x"));

  // An address that does not parse matches nothing, not even itself.
  settings.app_url = "not an address";
  EXPECT_FALSE(check("https://app.zelk.kr/"));
}

}  // namespace
}  // namespace zelk
