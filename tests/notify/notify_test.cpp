// The notify command's work: text cleaning, the rate limiter on a clock the test moves, the
// notification's contents and target, and what a click on one does.
#include "src/notify/notify.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "src/app/app.h"
#include "src/program/program_state.h"
#include "src/page/page_events.h"
#include "tests/fakes/fake_platform.h"

namespace zelk::notify {
namespace {

using namespace std::chrono_literals;

// Takes a notification from the notify command to the click on it. notify cleans the texts, asks
// the Limiter whether the notification may be shown, and hands it to the facility with its target
// as JSON text in the extra data; on_notification_action later reads that target back and opens it
// in the main window. The limiter's state is its list of recent shows and its list of recent tags,
// both measured on a clock the tests supply. A suppressed notification is answered with success,
// so tests look at what the facility was given to tell it from a shown one.
TEST(CleanText, TrimsFirstThenDropsControlsAndCountsScalarValues) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const std::string korean250 = [] {
    std::string s;
    for (int i = 0; i < 250; ++i) s += "가";
    return s;
  }();
  // Each of these letters takes three bytes in UTF-8, so 200 letters are the first 600 bytes of
  // the 750.
  const std::string korean200 = korean250.substr(0, 200 * 3);
  // The order of the steps decides the odd cases. In "\x01 \x02" the ends are controls, not
  // blanks, so trimming removes nothing and the blank survives once the controls go. U+0085 at the
  // end is trimmed as a blank, while inside the text it is dropped as a control. Some literals are
  // split in two because a hex escape would otherwise take the next letter or digit as part of its
  // number.
  const std::vector<Case> cases = {
      {"plain", "hello", 200, "hello"},
      {"blanks around", "  \t hello \n ", 200, "hello"},
      {"unicode blanks around", "\u3000\u00A0hi\u2029\u0085", 200, "hi"},
      {"carriage return dropped, line feed kept", "line one\r\nline two", 200, "line one\nline two"},
      {"tab inside dropped", "a\tb", 60, "ab"},
      {"C0 and C1 controls dropped", "a\x01\x1F\x7F" "b\u0085\u009Fc", 200, "abc"},
      {"only blanks", " \t \n ", 200, ""},
      {"only controls", "\x01\x02\x7F", 200, ""},
      {"control, blank, control: one blank", "\x01 \x02", 200, " "},
      {"blanks before a dropped control stay", "ab  \x01", 200, "ab  "},
      {"limit counts characters, not bytes", korean250, 200, korean200},
      {"limit on ASCII", std::string(70, 'x'), 60, std::string(60, 'x')},
      {"dropped characters do not count", "\x01\x02" "abc", 2, "ab"},
      {"emoji is one character", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
      {"a byte that is not UTF-8 becomes U+FFFD", "a\xFF" "b", 200, "a\xEF\xBF\xBD" "b"},
      {"limit zero", "abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_text(c.text, c.limit), c.expected) << c.name;
}

// notify's answer from a facility that answers at once.
platform::Status notify_now(Limiter& limiter, fakes::FakeNotifications& notifications, const NotifyArgs& args) {
  std::optional<platform::Status> answer;
  // The callback writes to a local variable, so this helper suits only a facility that answers
  // before notify returns. Tests with held answers call notify themselves.
  notify(limiter, notifications, args, [&](platform::Status s) { answer = std::move(s); });
  EXPECT_TRUE(answer) << "answered before notify returned";
  return answer.value_or(platform::fail("no answer"));
}

// A notification facility's view through the limiter, on a clock the test sets.
class LimiterTest : public ::testing::Test {
 protected:
  // The clock reads the test's time on each call, so setting now moves the limiter's time. now is
  // declared later and has its value only after the limiter is built.
  Limiter limiter{[this] { return now; }};
  fakes::FakeNotifications notifications;
  Limiter::Clock::time_point now = Limiter::Clock::time_point() + 1000s;

  // Calls notify at `at` (from the test's start) and tells whether it was shown.
  bool call_at(Limiter::Clock::duration at, std::optional<std::string> tag = std::nullopt,
               std::string body = "body") {
    // The time is counted from the fixed start, not from the previous call, so a test lists its
    // calls in rising order.
    now = Limiter::Clock::time_point() + 1000s + at;
    const auto before = notifications.shown.size();
    EXPECT_TRUE(notify_now(limiter, notifications, NotifyArgs{"title", std::move(body), std::nullopt, std::move(tag)}));
    // The answer is success for a suppressed notification as well, so only a longer list of shown
    // ones tells them apart.
    return notifications.shown.size() > before;
  }
};

// The ten seconds slide with each show instead of restarting in blocks. Shows at 0 to 500 ms fill
// the six slots; at exactly 10 s the first has aged out and its slot is reused, so at 10.05 s the
// slots are full again until the show from 100 ms ages out.
TEST_F(LimiterTest, SixInAnyTenSecondsAndTheSeventhIsDropped) {
  std::vector<bool> shown;
  for (int i = 0; i < 7; ++i) shown.push_back(call_at(i * 100ms));
  EXPECT_EQ(shown, (std::vector<bool>{true, true, true, true, true, true, false}));
  EXPECT_FALSE(call_at(9999ms)) << "the first is not yet ten seconds old";
  EXPECT_TRUE(call_at(10s)) << "ten seconds after the first was shown, its slot is free";
  EXPECT_FALSE(call_at(10s + 50ms)) << "the second's slot frees only at 10.1 s";
  EXPECT_TRUE(call_at(10s + 100ms));
}

// The tag's period runs from its last show. At 3.5 s the show at 0 s is old enough, although the
// last dropped repeat was only 0.6 s ago. The test makes exactly six shows within ten seconds, so
// one more expected show would meet the slot limit instead of the tag rule.
TEST_F(LimiterTest, ARepeatedTagIsDroppedForThreeSeconds) {
  EXPECT_TRUE(call_at(0s, "m1"));
  EXPECT_FALSE(call_at(1s, "m1"));
  EXPECT_TRUE(call_at(1s + 100ms, "m2")) << "another tag";
  EXPECT_FALSE(call_at(2s, "  m1\t")) << "tags are compared after cleaning";
  EXPECT_FALSE(call_at(2900ms, "m\x01" "1"));
  EXPECT_TRUE(call_at(3500ms, "m1")) << "the dropped repeats did not renew the tag's three seconds";
  EXPECT_TRUE(call_at(3600ms)) << "no tag";
  EXPECT_TRUE(call_at(3700ms, "")) << "an empty tag is no tag";
  EXPECT_TRUE(call_at(3800ms, "")) << "and is never a repeat";
}

TEST_F(LimiterTest, ASuppressedNotificationLeavesNoTrace) {
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(call_at(i * 10ms));
  EXPECT_FALSE(call_at(1s, "m9")) << "no slot free";
  EXPECT_TRUE(call_at(10s + 10ms, "m9")) << "once a slot frees, m9 is no repeat";
  // The two oldest aged out, m9 came in; its tag is the only one recorded.
  EXPECT_EQ(limiter.recent.size(), 5u);
  ASSERT_EQ(limiter.recent_tags.size(), 1u);
  EXPECT_EQ(limiter.recent_tags.front().first, "m9");
}

TEST_F(LimiterTest, AnEmptyBodyShowsNothingAndTakesNoSlot) {
  for (const char* body : {"", "   ", "\x01\x02", "\t\r"}) EXPECT_FALSE(call_at(0s, "m1", body)) << body;
  EXPECT_TRUE(limiter.recent.empty());
  EXPECT_TRUE(limiter.recent_tags.empty()) << "not even its tag is recorded";
  // These six need every slot free, and the first reuses m1 only 100 ms later, so it would be a
  // repeat if an empty body had recorded the tag.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(call_at(100ms, i == 0 ? std::optional<std::string>("m1") : std::nullopt));
}

TEST_F(LimiterTest, AFailedShowKeepsItsSlotAndReportsTheFacilitysError) {
  notifications.error = "no notification server";
  // The clock stands still during this test, so no slot can free itself by age between the calls.
  for (int i = 0; i < 6; ++i) {
    auto result = notify_now(limiter, notifications, NotifyArgs{"t", "b", std::nullopt, std::nullopt});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no notification server");
  }
  // The slot is taken before the facility answers and a failure does not give it back, so a broken
  // server is asked at most six times in ten seconds.
  EXPECT_EQ(limiter.recent.size(), 6u);
  // The seventh is suppressed before the facility is asked: success.
  EXPECT_TRUE(notify_now(limiter, notifications, NotifyArgs{"t", "b", std::nullopt, std::nullopt}));
}

TEST_F(LimiterTest, AnswersWaitForASlowFacilityWhileTheLimiterCountsWhatItAdmitted) {
  notifications.hold = true;
  // An empty entry means not answered yet. The callbacks keep a reference to this list, so it must
  // outlive the held answers.
  std::vector<std::optional<platform::Status>> answers(7);
  for (std::size_t i = 0; i < answers.size(); ++i)
    notify(limiter, notifications, NotifyArgs{"t", "b", std::nullopt, std::nullopt},
           [&answers, i](platform::Status s) { answers[i] = std::move(s); });
  EXPECT_EQ(limiter.recent.size(), 6u) << "six slots taken before any answer";
  for (std::size_t i = 0; i < 6; ++i) EXPECT_FALSE(answers[i]) << i;
  // The first check asks whether an answer came, the second whether that answer is success.
  ASSERT_TRUE(answers[6]) << "the suppressed seventh is answered at once";
  EXPECT_TRUE(*answers[6]);

  // The server gives up on them one by one: each answer is the facility's error, and the
  // slots stay taken.
  while (notifications.answer(platform::fail("the notification server did not answer"))) {
  }
  for (std::size_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(answers[i]) << i;
    EXPECT_EQ(*answers[i], platform::Status(platform::fail("the notification server did not answer"))) << i;
  }
  EXPECT_EQ(limiter.recent.size(), 6u);
}

TEST(Notify, TheNotificationHasTheCleanedTextsAndItsTargetAsExtraData) {
  struct Case {
    const char* name;
    std::string title;
    std::optional<std::string> url;
    std::string expected_title;
    std::string expected_url;
  };
  // The target is trimmed and must then start with exactly one slash; anything else is replaced by
  // the notifications page. It is stored as a JSON string, so a quotation mark gains a backslash.
  // The title falls back to the program's name after cleaning, which is why blanks and a control
  // count as empty. With the limit of 60, the dropped tab leaves room for the a and 59 of the 70
  // b's.
  const std::vector<Case> cases = {
      {"a path", "새 메시지", "/chat/42", "새 메시지", "\"/chat/42\""},
      {"a path with blanks around", "t", "  /chat/7  ", "t", "\"/chat/7\""},
      {"a quotation mark in the path", "t", "/s?q=\"x\"", "t", "\"/s?q=\\\"x\\\"\""},
      {"no url", "t", std::nullopt, "t", "\"/notifications\""},
      {"an absolute address", "t", "https://evil.example/x", "t", "\"/notifications\""},
      {"another host", "t", "//evil.example/x", "t", "\"/notifications\""},
      {"no leading slash", "t", "chat/42", "t", "\"/notifications\""},
      {"an empty title", "", "/", "ZELK", "\"/\""},
      {"a blank title", " \t\x01", "/", "ZELK", "\"/\""},
      {"a long title with a tab", "a\t" + std::string(70, 'b'), "/", "a" + std::string(59, 'b'), "\"/\""},
  };
  for (const auto& c : cases) {
    // A fresh limiter for each case: the ten cases run well within ten seconds, and a shared one
    // would suppress them from the seventh on.
    Limiter limiter;
    fakes::FakeNotifications notifications;
    ASSERT_TRUE(notify_now(limiter, notifications, NotifyArgs{c.title, "  body\r\n2 ", c.url, std::nullopt})) << c.name;
    ASSERT_EQ(notifications.shown.size(), 1u) << c.name;
    const auto& shown = notifications.shown[0];
    EXPECT_EQ(shown.title, c.expected_title) << c.name;
    EXPECT_EQ(shown.body, "body\n2") << c.name;
    EXPECT_EQ(shown.extra, (std::map<std::string, std::string>{{"url", c.expected_url}})) << c.name;
  }
}

// A main window that starts hidden, with the actions passed in as the desktop would report them.
class ClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.app_url = "https://app.zelk.test";
    settings.main_label = "main";
    platform::WindowConfig config;
    config.label = "main";
    config.url = "https://app.zelk.test/";
    ASSERT_TRUE(fake.windows->create(config, {}));
    window().visible = false;
    window().calls.clear();
  }
  fakes::FakeWindow& window() { return *fake.windows->main(); }
  void click(platform::NotificationAction action) {
    on_notification_action(app, action);
    // Counted before the drain empties the queue, so it tells whether the work was handed over or
    // not.
    clicks_queued = fake.shell->queue.size();
    fake.shell->drain();
  }

  fakes::FakePlatform fake;
  Settings settings;
  ProgramState program{fake.platform, settings};
  App& app = program.app();
  std::size_t clicks_queued = 0;
};

TEST_F(ClickTest, ATapShowsTheWindowAndOpensTheStoredTargetFromTheMainThread) {
  click({.action = "tap", .extra = std::map<std::string, std::string>{{"url", "\"/chat/42\""}}});
  EXPECT_EQ(clicks_queued, 1u) << "handed to the main thread, not run inside the listener";
  EXPECT_TRUE(window().visible);
  EXPECT_TRUE(window().focused);
  EXPECT_EQ(window().scripts, (std::vector<std::string>{open_script("/chat/42")}));
}

TEST_F(ClickTest, TargetsThatCannotBeReadOpenTheNotificationsPage) {
  // No extra data, no url member, a number, text that is not JSON, and a list: the member must be
  // JSON text of a single string to be used.
  const std::vector<std::optional<std::map<std::string, std::string>>> extras = {
      std::nullopt,
      std::map<std::string, std::string>{},
      std::map<std::string, std::string>{{"link", "\"/chat/1\""}},
      std::map<std::string, std::string>{{"url", "42"}},
      std::map<std::string, std::string>{{"url", "not json"}},
      std::map<std::string, std::string>{{"url", "[\"/chat/1\"]"}},
  };
  for (const auto& extra : extras) {
    // The window is shared by the loop, so the script of the previous case has to go first.
    window().scripts.clear();
    click({.action = "tap", .extra = extra});
    EXPECT_EQ(window().scripts, (std::vector<std::string>{open_script("/notifications")}));
  }
}

// A target that is readable but breaks the path rule is not replaced by the notifications page,
// unlike one that cannot be read and unlike the replacement notify makes before it stores a
// target.
TEST_F(ClickTest, AStoredTargetThatFailsThePathRuleOnlyShowsTheWindow) {
  click({.action = "tap", .extra = std::map<std::string, std::string>{{"url", "\"//evil.example\""}}});
  EXPECT_TRUE(window().visible);
  EXPECT_TRUE(window().scripts.empty());
}

TEST_F(ClickTest, OtherActionsAreIgnored) {
  for (const char* action : {"default", "Tap", "reply", ""}) {
    click({.action = action, .extra = std::map<std::string, std::string>{{"url", "\"/chat/1\""}}});
    EXPECT_EQ(clicks_queued, 0u) << action;
  }
  // The action's name must match tap exactly, capitals included; for other names the window is not
  // even shown.
  EXPECT_TRUE(window().calls.empty());
}

TEST(SkippingClock, LetsEveryNotificationThrough) {
  // The same tag 50 times passes only if the clock moves past the tag's three seconds between
  // calls. That spacing frees the slots too: the show six calls back is then at least 18 seconds
  // old.
  Limiter limiter(skipping_clock());
  fakes::FakeNotifications notifications;
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(notify_now(limiter, notifications, NotifyArgs{"t", "b", std::nullopt, std::string("same tag")}));
  EXPECT_EQ(notifications.shown.size(), 50u);
}

}  // namespace
}  // namespace zelk::notify
