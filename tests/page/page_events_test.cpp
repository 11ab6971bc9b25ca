// The page event scripts, the application path rule, and raising the open event in the main
// window of the fake platform.
#include "src/page/page_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "src/app/app.h"
#include "src/program/program_state.h"
#include "src/app/settings.h"
#include "tests/fakes/fake_platform.h"

namespace zelk {
namespace {

// A result without a value means the text is refused. Surrounding white space, Unicode's included,
// is trimmed before the other rules are applied, so a control character at the edge is dropped
// while the same one inside the path refuses it.
TEST(SanitizeAppPath, Cases) {
  // One slash and 499 letters make 500 bytes, the longest path taken, and p501 is one byte over.
  // The row with p500 between blanks is 504 bytes long and still passes, so the length is measured
  // after trimming.
  const std::string p500 = "/" + std::string(499, 'a');
  const std::string p501 = "/" + std::string(500, 'a');
  // 3 + 166 * 3 = 501 bytes but only 168 characters: the limit counts bytes.
  const std::string wide501 = "/ab" + [] {
    std::string s;
    for (int i = 0; i < 166; ++i) s += "채";
    return s;
  }();
  const struct {
    std::string text;
    std::optional<std::string> expected;
  } cases[] = {
      {"/", "/"},
      {"/notifications", "/notifications"},
      {"  /chat/7  ", "/chat/7"},
      {"\t\n\r\v\f /chat/7 \n", "/chat/7"},
      {"/chat/7?tab=files#m3", "/chat/7?tab=files#m3"},
      {"/chat/7 ?q= x", "/chat/7 ?q= x"},  // inner blanks stay
      {"//example", std::nullopt},
      {"//", std::nullopt},
      {"/\\example", std::nullopt},
      {"  //example", std::nullopt},  // the slashes count after trimming
      {"\\/example", std::nullopt},
      {"chat/7", std::nullopt},
      {"https://app.zelk.test/chat", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {p500, p500},
      {"  " + p500 + "  ", p500},
      {p501, std::nullopt},
      {wide501, std::nullopt},
      {"/a\nb", std::nullopt},
      {"/a\tb", std::nullopt},
      {std::string("/a\0b", 4), std::nullopt},
      {"/a\x7f", std::nullopt},
      {"/a\u0085b", std::nullopt},  // a C1 control inside the path
      {"/a\u009fb", std::nullopt},
      {"/a\u00a0b", "/a\u00a0b"},
      {"/chat/\"7\"", "/chat/\"7\""},
      {"/채팅/7", "/채팅/7"},
      {"\u0085/x\u0085", "/x"},
      {"\u3000/x\u3000", "/x"},
      {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f/x\u2003", "/x"},
      {"\u200b/x", std::nullopt},  // a zero-width space is no white space
      {"/x\u200b", "/x\u200b"},
      {"/x\xff", std::nullopt},      // not UTF-8
      {"/x\xe3\x80", std::nullopt},  // a cut sequence
      {"/x\xc0\xaf", std::nullopt},  // an overlong "/"
  };
  // The quotes around the text in the trace make leading and trailing blanks visible when a row
  // fails.
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(sanitize_app_path(c.text), c.expected);
  }
}

TEST(JsonStringLiteral, EscapesOnlyWhatJsonRequires) {
  const struct {
    std::string text;
    std::string literal;
  } cases[] = {
      {"/chat/7", "\"/chat/7\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\r\b\f", "\"\\n\\t\\r\\b\\f\""},
      {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
      {"/채팅\u2028\x7f'</script>", "\"/채팅\u2028\x7f'</script>\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_string_literal(c.text), c.literal);
  }
}

// The event is cancelable, and dispatchEvent returns false once a listener calls preventDefault. A
// page that handles the event thus stays where it is, and one that ignores it is navigated, unless
// it is already at that path and query. The path goes in as a JSON literal, so its quotes cannot
// end the argument.
TEST(EventScripts, OpenScript) {
  EXPECT_EQ(open_script("/chat/\"7\""),
            "(function(p){var e=new CustomEvent('zelk-desktop-open',{detail:p,cancelable:true});"
            "if(window.dispatchEvent(e)&&location.pathname+location.search!==p)location.assign(p)})"
            "(\"/chat/\\\"7\\\"\")");
}

TEST(EventScripts, HotkeyScript) {
  EXPECT_EQ(hotkey_script("ptt", true),
            "window.dispatchEvent(new CustomEvent('zelk-desktop-hotkey',{detail:{action:'ptt',down:true}}))");
  EXPECT_EQ(hotkey_script("mute", false),
            "window.dispatchEvent(new CustomEvent('zelk-desktop-hotkey',{detail:{action:'mute',down:false}}))");
}

class OpenInPageTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so program and app already exist when the
  // settings are filled in. The addresses expected below depend on the program reading these
  // values afterwards.
  OpenInPageTest() {
    settings.app_url = "https://app.zelk.test";
    settings.embedded_scheme = "zelk";
    settings.main_label = "main";
  }

  // The window starts hidden and minimized, so shown_and_focused can hold only after the code
  // under test has acted. The reference points at the fake's own window, which lives in the
  // fixture.
  fakes::FakeWindow& open_window(const std::string& label) {
    platform::WindowConfig config;
    config.label = label;
    config.url = "https://app.zelk.test/";
    config.visible = false;
    EXPECT_TRUE(fake.windows->create(config, {}).has_value());
    auto& window = *fake.windows->windows.back();
    window.minimized = true;
    return window;
  }

  static bool shown_and_focused(const fakes::FakeWindow& window) {
    return window.visible && window.focused && !window.minimized;
  }

  // The order matters: program is built from fake and settings, and app refers into program.
  // Destruction runs the other way round, so the platform outlives the program using it.
  fakes::FakePlatform fake;
  Settings settings;
  ProgramState program{fake.platform, settings};
  App& app = program.app();
};

TEST_F(OpenInPageTest, ShowsTheWindowThenRaisesTheEvent) {
  auto& window = open_window("main");
  open_in_page(app, "  /chat/7?tab=files  ");
  EXPECT_TRUE(shown_and_focused(window));
  ASSERT_EQ(window.scripts.size(), 1u);
  EXPECT_EQ(window.scripts[0], open_script("/chat/7?tab=files"));
  // The window comes forward before the page is told.
  ASSERT_FALSE(window.calls.empty());
  // With evaluate as the last call, a show found anywhere in the list must have come before it.
  EXPECT_EQ(window.calls.back(), "evaluate");
  EXPECT_NE(std::find(window.calls.begin(), window.calls.end(), "show"), window.calls.end());
}

TEST_F(OpenInPageTest, RejectedPathStillShowsTheWindow) {
  auto& window = open_window("main");
  for (const char* path : {"//evil.test/x", "/\\evil.test", "chat/7", "", "/a\nb"}) {
    SCOPED_TRACE(path);
    // Hidden again for each path, so that every round has to bring the window forward itself and
    // cannot pass on the round before.
    window.visible = false;
    window.focused = false;
    open_in_page(app, path);
    EXPECT_TRUE(shown_and_focused(window));
  }
  EXPECT_TRUE(window.scripts.empty());
}

// The addresses differ from the app's by host, by a longer host that merely begins with the app's,
// by scheme, and by being the program's embedded page. In each case the app page is loaded at the
// path and no script runs.
TEST_F(OpenInPageTest, AnyOtherPageOnScreenMakesWayForTheAppPageAtThePath) {
  auto& window = open_window("main");
  for (const char* shown : {"https://accounts.google.com/signin?continue=x", "https://app.zelk.test.evil/",
                            "http://app.zelk.test/", "zelk://localhost/index.html"}) {
    SCOPED_TRACE(shown);
    window.url = shown;
    window.calls.clear();
    open_in_page(app, "/chat/7?tab=files");
    EXPECT_TRUE(shown_and_focused(window));
    EXPECT_TRUE(window.scripts.empty()) << "neither the path nor the event reach that page";
    EXPECT_EQ(window.calls.back(), "load_url https://app.zelk.test/chat/7?tab=files");
  }

  // The error page stands in for the app page: the app page is loaded at the path.
  window.url = "https://app.zelk.test/";
  // The window's address is now the app page's own, so the address alone cannot tell the error
  // page from the app page. The recovery's state has to decide.
  ASSERT_TRUE(app.page_recovery().load_failed(
      {.url = "https://app.zelk.test/", .kind = platform::LoadFailureKind::ConnectionRefused}));
  window.url = "https://app.zelk.test/";  // the address a failed load leaves
  open_in_page(app, "/chat/8");
  EXPECT_TRUE(window.scripts.empty());
  EXPECT_EQ(window.calls.back(), "load_url https://app.zelk.test/chat/8");
  // The try that was due when the click came does not take the view away again, and a later
  // failure keeps the view as the page to try.
  window.calls.clear();
  // The due tasks are taken out first, so a timer asked for while they run would land in the
  // emptied list instead of changing the one being walked.
  auto due = std::move(fake.shell->delayed);
  fake.shell->delayed.clear();
  for (auto& [delay, task] : due) task();
  EXPECT_TRUE(window.calls.empty());
  ASSERT_TRUE(app.page_recovery().load_failed(
      {.url = "https://app.zelk.test/chat/8", .kind = platform::LoadFailureKind::ConnectionRefused}));
  for (auto& [delay, task] : std::move(fake.shell->delayed)) task();
  EXPECT_EQ(window.calls.back(), "load_url https://app.zelk.test/chat/8");
}

// The main window is found by its label. A window with another label is neither shown nor sent a
// script.
TEST_F(OpenInPageTest, NothingWithoutAMainWindow) {
  auto& other = open_window("other");
  open_in_page(app, "/chat/7");
  EXPECT_TRUE(other.calls.empty());
  EXPECT_TRUE(other.scripts.empty());
}

}  // namespace
}  // namespace zelk
