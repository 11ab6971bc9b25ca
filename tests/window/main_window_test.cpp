// The main window's configuration, user agent, size correction and permission policy.
#include <gtest/gtest.h>

#include "src/launch/command_line.h"
#include "src/window/main_window.h"
#include "src/page/user_agent.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/production_settings.h"

namespace zelk {
namespace {

// The scan looks at whole arguments in any position, the first one included, so it does not count
// on a program name leading the list. Only a byte-for-byte match counts: another case, a single
// dash, a slash, a leading space or an added "=1" all leave the window shown.
TEST(StartMinimized, OnlyTheExactSwitchAnywhereCounts) {
  struct Case {
    std::vector<std::string> args;
    bool expected;
  };
  // The switch has 11 characters, so the row built with length 12 keeps the NUL at its end and
  // must not match; without the explicit length the string would stop at the NUL and equal the
  // switch. The "\xff\xfe" row shows that an argument which is not valid UTF-8 does not stop the
  // scan before the switch behind it. An empty list gives false.
  const std::vector<Case> cases = {
      {{"zelk-desktop"}, false},
      {{"zelk-desktop", "--minimized"}, true},
      {{"--minimized", "zelk-desktop"}, true},
      {{"zelk-desktop", "a", "--minimized", "b"}, true},
      {{"zelk-desktop", "--minimized", "--minimized"}, true},
      {{"zelk-desktop", "--minimized=1"}, false},
      {{"zelk-desktop", "--MINIMIZED"}, false},
      {{"zelk-desktop", "--Minimized"}, false},
      {{"zelk-desktop", "-minimized"}, false},
      {{"zelk-desktop", "/minimized"}, false},
      {{"zelk-desktop", " --minimized"}, false},
      {{"zelk-desktop", std::string("--minimized\0", 12)}, false},
      {{"zelk-desktop", "\xff\xfe", "--minimized"}, true},
      {{}, false},
  };
  for (const auto& c : cases) {
    // The brackets make a leading space or an empty argument visible in the failure message.
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(scan_start_minimized(c.args), c.expected) << shown;
  }
}

// The runtime's version goes into the template twice, after Chrome/ and after Edg/, while the
// program's own version stands only in the ZELKDesktop token.
TEST(UserAgent, ChromiumTemplateCarriesRuntimeAndProgramVersions) {
  EXPECT_EQ(chromium_user_agent(std::string("131.0.2903.70"), "0.2.3"),
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/131.0.2903.70 Safari/537.36 Edg/131.0.2903.70 ZELKDesktop/0.2.3 (windows)");
  // An empty version and a failed version query must both give this same text, so a caller can
  // hand over the query's result without looking at it first.
  const std::string fallback =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0 ZELKDesktop/0.2.3 (windows)";
  EXPECT_EQ(chromium_user_agent(std::string(), "0.2.3"), fallback);
  EXPECT_EQ(chromium_user_agent(platform::fail("no runtime"), "0.2.3"), fallback);
}

// Only the part before the first space is taken as the version, so "132.0.2957.11 beta" gives
// "132.0.2957.11". That part must be digits with single dots between them: an empty piece, as in
// "131..2903", "131.0." or ".131", makes the whole text unusable. "131.0/evil" is refused
// entirely, not cut down to "131.0", so the slash and what follows never get into the user agent.
TEST(UserAgent, RuntimeVersionFromTheRuntimesText) {
  struct Case {
    const char* text;
    const char* version;
  };
  constexpr Case kCases[] = {
      {"131.0.2903.70", "131.0.2903.70"},
      {"132.0.2957.11 beta", "132.0.2957.11"},
      {"133.0.3000.0 canary", "133.0.3000.0"},
      {"", ""},
      {"beta", ""},
      {"131..2903", ""},
      {"131.0.", ""},
      {".131", ""},
      {"131.0/evil", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(runtime_version_from_text(c.text), c.version) << c.text;
  // An unusable text reads as empty, which the user agent replaces by the fallback version.
  EXPECT_EQ(chromium_user_agent(runtime_version_from_text("131.0/evil"), "0.2.3"),
            chromium_user_agent(std::string(), "0.2.3"));
}

// Which form is used depends on whether the runtime brings an agent text of its own. If it does,
// that text is kept unchanged and the program token is added with the runtime's system tag, and
// the version "2.50.6" appears nowhere. If it does not, the Chromium template is filled from the
// version.
TEST(UserAgent, NativeRuntimeKeepsItsOwnTextAndAddsTheProgramToken) {
  platform::WebviewRuntime webkit{std::string("2.50.6"), std::string("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15"),
                                  "linux"};
  EXPECT_EQ(compose_user_agent(webkit, "0.2.3"),
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 ZELKDesktop/0.2.3 (linux)");
  platform::WebviewRuntime chromium{std::string("131.0.2903.70"), std::nullopt, "windows"};
  EXPECT_EQ(compose_user_agent(chromium, "0.2.3"), chromium_user_agent(std::string("131.0.2903.70"), "0.2.3"));
  // The channel name has to be dropped on this path too, or " beta" would end up in the middle of
  // the Chrome and Edg tokens.
  platform::WebviewRuntime beta{std::string("132.0.2957.11 beta"), std::nullopt, "windows"};
  EXPECT_EQ(compose_user_agent(beta, "0.2.3"), chromium_user_agent(std::string("132.0.2957.11"), "0.2.3"));
}

// The second argument is the start-minimized flag, and visible is its opposite. The opening size
// lies inside the limits: 440 between 360 and 560 wide, 860 between 560 and 4000 high. A change to
// one of these numbers has to keep that order.
TEST(MainWindowConfig, FixedValuesAndVisibilityFromTheSwitch) {
  const auto s = production_settings();
  auto shown = main_window_config(s, false, "UA");
  EXPECT_EQ(shown.label, "main");
  EXPECT_EQ(shown.title, "ZELK");
  EXPECT_EQ(shown.url, "https://app.zelk.kr");
  EXPECT_EQ(shown.size.width, 440);
  EXPECT_EQ(shown.size.height, 860);
  EXPECT_EQ(shown.min_size.width, 360);
  EXPECT_EQ(shown.min_size.height, 560);
  EXPECT_EQ(shown.max_size.width, 560);
  EXPECT_EQ(shown.max_size.height, 4000);
  EXPECT_TRUE(shown.visible);
  EXPECT_EQ(shown.background.r, 0xF7);
  EXPECT_EQ(shown.background.g, 0xF5);
  EXPECT_EQ(shown.background.b, 0xFD);
  EXPECT_EQ(shown.background.a, 0xFF);
  EXPECT_EQ(shown.user_agent, "UA");
  EXPECT_FALSE(main_window_config(s, true, "UA").visible);
}

// The physical size is divided by the scale before it is judged. A logical width above 560 is
// brought to 440, and the height is then held between 560 and 1000: 900 × 1500 at 1.5 is 600 ×
// 1000 and becomes 440 × 1000, while 561 × 300 becomes 440 × 560. No value means the window keeps
// its size.
TEST(PostCreationCorrection, WideWindowsAreNarrowedAndHeightsClamped) {
  struct Case {
    platform::PhysicalSize inner;
    double scale;
    std::optional<std::pair<double, double>> expected;
  };
  const std::vector<Case> cases = {
      {{900, 1500}, 1.5, std::pair{440.0, 1000.0}},  // 600 × 1000 logical
      {{560, 900}, 1.0, std::nullopt},               // exactly 560: left alone
      {{1120, 1800}, 2.0, std::nullopt},             // 560 logical at scale 2
      {{561, 300}, 1.0, std::pair{440.0, 560.0}},
      {{800, 2000}, 1.0, std::pair{440.0, 1000.0}},
      {{800, 700}, 1.0, std::pair{440.0, 700.0}},
      {{440, 860}, 1.0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = corrected_size(c.inner, c.scale);
    // This must be an ASSERT: it ends the test on a mismatch, so the expected pair below is read
    // only when there is one.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.inner.width << "x" << c.inner.height;
    if (got) {
      EXPECT_DOUBLE_EQ(got->width, c.expected->first);
      EXPECT_DOUBLE_EQ(got->height, c.expected->second);
    }
  }
}

// The window first leaves the maximized and fullscreen states, since a size is meant for the
// ordinary window, and it is centred last because centring depends on the final size.
TEST(PostCreationCorrection, AppliedInOrderAndFailuresSkipSteps) {
  fakes::FakePlatform fp;
  platform::WindowConfig config;
  config.label = "main";
  // The cast reaches the fake's recorded calls and its failure switches, which the platform
  // interface does not have.
  auto* window = static_cast<fakes::FakeWindow*>(*fp.windows->create(config, {}));
  window->size = {900, 1500};
  window->scale = 1.5;
  window->maximized = true;
  apply_post_creation_correction(*window);
  EXPECT_EQ(window->calls,
            (std::vector<std::string>{"unmaximize", "unfullscreen", "set_inner_size_logical 440x1000", "center"}));

  window->calls.clear();
  // A failed unmaximize does not keep unfullscreen from being tried. Without a scale factor no
  // logical size can be worked out, so both the resize and the centring are left out.
  window->failing = {"unmaximize", "scale_factor"};
  apply_post_creation_correction(*window);
  EXPECT_EQ(window->calls, (std::vector<std::string>{"unmaximize", "unfullscreen"}));
}

// Notifications are denied whatever the page, even when none is known. The microphone alone is
// allowed on the app's origin; port 443 is the default for https and so the same origin, while
// http is another one. A request that also wants the camera gets the standard answer even on the
// app's own page.
TEST(Permissions, NotificationsDeniedMicrophoneOnlyAllowedOnTheAppOrigin) {
  const auto s = production_settings();
  using platform::PermissionAnswer;
  platform::PermissionRequest mic{.microphone = true};
  platform::PermissionRequest camera{.camera = true};
  platform::PermissionRequest both{.microphone = true, .camera = true};
  platform::PermissionRequest notifications{.notifications = true};
  platform::PermissionRequest other{.other = true};
  struct Case {
    platform::PermissionRequest request;
    std::optional<std::string> page;
    PermissionAnswer expected;
  };
  const std::vector<Case> cases = {
      {notifications, "https://app.zelk.kr/", PermissionAnswer::Deny},
      {notifications, std::nullopt, PermissionAnswer::Deny},
      {mic, "https://app.zelk.kr/voice", PermissionAnswer::Allow},
      {mic, "https://app.zelk.kr:443/voice", PermissionAnswer::Allow},
      {mic, "https://accounts.google.com/signin", PermissionAnswer::Standard},
      {mic, "http://app.zelk.kr/", PermissionAnswer::Standard},
      {mic, std::nullopt, PermissionAnswer::Standard},
      {mic, "not a url", PermissionAnswer::Standard},
      {both, "https://app.zelk.kr/", PermissionAnswer::Standard},
      {camera, "https://app.zelk.kr/", PermissionAnswer::Standard},
      {other, "https://app.zelk.kr/", PermissionAnswer::Standard},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_permission(c.request, c.page, s).answer, c.expected) << c.page.value_or("(none)");
}

// Reading the clipboard needs three things at once: a focused window, the app's origin and recent
// input. Here the answer is Allow or Deny and not Standard. An input age of 5.0 seconds still
// passes and 5.5 does not; a negative age counts as no proof of input, just like a missing one.
TEST(Permissions, ClipboardReadDecidedAtOnceForTheFocusedAppPageRightAfterInput) {
  const auto s = production_settings();
  using platform::PermissionAnswer;
  struct Case {
    bool focused;
    std::optional<double> since_input;
    std::optional<std::string> page;
    PermissionAnswer expected;
  };
  const std::vector<Case> cases = {
      {true, 0.2, "https://app.zelk.kr/chat/7", PermissionAnswer::Allow},
      {true, 5.0, "https://app.zelk.kr/", PermissionAnswer::Allow},
      {true, 5.5, "https://app.zelk.kr/", PermissionAnswer::Deny},         // the user left it alone
      {true, std::nullopt, "https://app.zelk.kr/", PermissionAnswer::Deny},  // no input at all yet
      {true, -1.0, "https://app.zelk.kr/", PermissionAnswer::Deny},
      {false, 0.2, "https://app.zelk.kr/", PermissionAnswer::Deny},        // hidden or behind another window
      {true, 0.2, "https://accounts.google.com/signin", PermissionAnswer::Deny},
      {true, 0.2, "http://app.zelk.kr/", PermissionAnswer::Deny},
      {true, 0.2, std::nullopt, PermissionAnswer::Deny},
  };
  for (const auto& c : cases) {
    platform::PermissionRequest request{.clipboard_read = true};
    request.window_focused = c.focused;
    request.seconds_since_input = c.since_input;
    // The asking document is the page itself, so the origin comparison between the two does not
    // decide these rows. Where no page is known, none is named either.
    if (c.page) request.asking_document = platform::AskingDocument{.url = *c.page, .top = true};
    const auto d = decide_permission(request, c.page, s);
    // A missing input time prints as -99, which keeps it apart from the -1.0 row.
    EXPECT_EQ(d.answer, c.expected) << c.page.value_or("(none)") << " focused " << c.focused << " since "
                                    << c.since_input.value_or(-99);
  }
}

// The engine names the content that asks: a frame of another origin inside the app's page is
// refused what the app itself would get, whatever it asks for; the page's own content, named
// with or without its path, is decided as the page.
TEST(Permissions, AFrameOfAnotherOriginIsRefusedWhatThePageWouldGet) {
  const auto s = production_settings();
  using platform::PermissionAnswer;
  platform::PermissionRequest mic{.microphone = true};
  platform::PermissionRequest clipboard{.clipboard_read = true};
  // Focus and fresh input are given so that the clipboard rows can differ only by who asks.
  clipboard.window_focused = true;
  clipboard.seconds_since_input = 0.2;
  platform::PermissionRequest camera{.camera = true};
  struct Case {
    platform::PermissionRequest request;
    std::string requester;
    std::string page;
    PermissionAnswer expected;
  };
  // The requester is compared with the page by origin, so path and default port do not matter.
  // "about:blank" and an empty name do not match the app's origin and are refused. The camera row
  // shows that the frame gets Deny where the app's own page would get Standard.
  const std::vector<Case> cases = {
      {mic, "https://app.zelk.kr/", "https://app.zelk.kr/chat/7", PermissionAnswer::Allow},
      {mic, "https://app.zelk.kr:443/voice", "https://app.zelk.kr/chat/7", PermissionAnswer::Allow},
      {clipboard, "https://app.zelk.kr/", "https://app.zelk.kr/chat/7", PermissionAnswer::Allow},
      {mic, "https://player.example/", "https://app.zelk.kr/chat/7", PermissionAnswer::Deny},
      {clipboard, "https://player.example/", "https://app.zelk.kr/chat/7", PermissionAnswer::Deny},
      {camera, "https://player.example/", "https://app.zelk.kr/chat/7", PermissionAnswer::Deny},
      // Another scheme, port or subdomain of the app's host is another origin.
      {mic, "http://app.zelk.kr/", "https://app.zelk.kr/", PermissionAnswer::Deny},
      {mic, "https://app.zelk.kr:8443/", "https://app.zelk.kr/", PermissionAnswer::Deny},
      {mic, "https://cdn.app.zelk.kr/", "https://app.zelk.kr/", PermissionAnswer::Deny},
      {mic, "about:blank", "https://app.zelk.kr/", PermissionAnswer::Deny},
      {mic, "", "https://app.zelk.kr/", PermissionAnswer::Deny},
      // Another site's own page is asked about as before (the engine's question names it).
      {mic, "https://accounts.google.com/", "https://accounts.google.com/signin", PermissionAnswer::Standard},
  };
  for (const auto& c : cases) {
    auto request = c.request;
    // The document is marked as top in every row, foreign ones too, so the refusals have to come
    // from its URL and not from this flag.
    request.asking_document = platform::AskingDocument{.url = c.requester, .top = true};
    EXPECT_EQ(decide_permission(request, c.page, s).answer, c.expected) << c.requester << " in " << c.page;
  }
}

// The message names only the host, without scheme or path, and joins the wanted devices in one
// sentence. With no page known, the words for "this page" take the host's place, so the question
// still reads as a full sentence.
TEST(Permissions, TheQuestionNamesTheAskingHostAndWhatItWants) {
  const auto s = production_settings();
  auto d = decide_permission({.microphone = true, .camera = true}, "https://accounts.google.com/x", s);
  EXPECT_EQ(d.prompt.title, "ZELK 권한 요청");
  EXPECT_EQ(d.prompt.message, "accounts.google.com에서 마이크와 카메라를 사용하려고 해요. 허용할까요?");
  EXPECT_EQ(d.prompt.allow_label, "허용");
  EXPECT_EQ(d.prompt.deny_label, "허용 안 함");
  EXPECT_EQ(decide_permission({.camera = true}, std::nullopt, s).prompt.message,
            "이 페이지에서 카메라를 사용하려고 해요. 허용할까요?");
}

}  // namespace
}  // namespace zelk
