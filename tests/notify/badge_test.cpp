// The unread badge: tooltip texts, the dot's pixels, and where set_badge puts them.
#include "src/notify/badge.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "src/app/app.h"
#include "src/program/program_state.h"
#include "tests/fakes/fake_platform.h"

namespace zelk::notify {
namespace {

// Checks the unread badge from its pure parts to its effect on the desktop. badge_tooltip and
// badge_dot are called directly, then set_badge runs against a fake window, tray icon and launcher
// count. set_badge only queues work on the fake shell, and the places change when drain runs that
// queue, so a check made before drain sees the previous badge. The expectations share one rule: a
// count is first brought into the range 0 to 99, so 150 and 99 are the same badge and a negative
// count is the same as no badge.
TEST(BadgeTooltip, ShowsTheCountUpToNinetyNine) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {1, "ZELK · 안 읽은 알림 1개"},
      {42, "ZELK · 안 읽은 알림 42개"},
      {99, "ZELK · 안 읽은 알림 99개"},
      {100, "ZELK · 안 읽은 알림 99개"},
      {150, "ZELK · 안 읽은 알림 99개"},
      {std::numeric_limits<std::int64_t>::max(), "ZELK · 안 읽은 알림 99개"},
      {0, "ZELK"},
      {-3, "ZELK"},
      {std::numeric_limits<std::int64_t>::min(), "ZELK"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(badge_tooltip(count), text) << count;
}

// Pixels lie row by row, four bytes each with alpha last, so (31, 15) is read at (15 * 32 + 31) *
// 4 + 3 = 2047. The coordinates are not checked here, so a test asserts the image's size before it
// calls this.
std::uint8_t alpha_at(const platform::RgbaImage& dot, int x, int y) { return dot.pixels[(y * 32 + x) * 4 + 3]; }

TEST(BadgeDot, IsTheDiscWithItsSoftRim) {
  const auto dot = badge_dot();
  ASSERT_EQ(dot.width, 32u);
  ASSERT_EQ(dot.height, 32u);
  ASSERT_EQ(dot.pixels.size(), 32u * 32u * 4u);

  int opaque = 0, clear = 0, partial = 0;
  for (std::size_t i = 0; i < dot.pixels.size(); i += 4) {
    // The colour is required in fully clear pixels too: it is not multiplied by alpha, and the rim
    // differs from the disc in alpha alone.
    ASSERT_EQ(dot.pixels[i], 0xF0);
    ASSERT_EQ(dot.pixels[i + 1], 0x52);
    ASSERT_EQ(dot.pixels[i + 2], 0x6A);
    const std::uint8_t a = dot.pixels[i + 3];
    (a == 255 ? opaque : a == 0 ? clear : partial)++;
  }
  // The three counts add up to 32 * 32 = 1024, so a change to the radius or to the rim's softness
  // moves pixels from one count to another and shows up here.
  EXPECT_EQ(opaque, 716);
  EXPECT_EQ(clear, 212);
  EXPECT_EQ(partial, 96);

  std::vector<int> top;
  for (int x = 0; x < 32; ++x) top.push_back(alpha_at(dot, x, 0));
  // The disc touches the top row only in its middle: 12 clear pixels, 8 of the rim, 12 clear
  // again. The two values of 125 fall on x = 15 and x = 16.
  std::vector<int> expected(12, 0);
  for (int a : {27, 76, 109, 125, 125, 109, 76, 27}) expected.push_back(a);
  expected.insert(expected.end(), 12, 0);
  EXPECT_EQ(top, expected);

  // The left and right edges have the 125 of the top row's middle, which ties the disc's width to
  // its height.
  for (int y : {15, 16}) {
    EXPECT_EQ(alpha_at(dot, 0, y), 125) << y;
    EXPECT_EQ(alpha_at(dot, 31, y), 125) << y;
  }
  // Symmetric in both directions, and the same image on every call.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      ASSERT_EQ(alpha_at(dot, x, y), alpha_at(dot, 31 - x, y));
      ASSERT_EQ(alpha_at(dot, x, y), alpha_at(dot, x, 31 - y));
    }
  EXPECT_EQ(badge_dot(), dot);
}

// A program with one main window and one tray icon, both without a badge. Tests read the results
// from what the fakes recorded.
class SetBadgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.main_label = "main";
    platform::WindowConfig config;
    config.label = "main";
    ASSERT_TRUE(fake.windows->create(config, {}));
    platform::TrayIconConfig tray;
    tray.id = "main";
    // The same text as the tooltip for a count of zero, so the icon starts in the state that
    // clearing the badge returns it to.
    tray.tooltip = "ZELK";
    ASSERT_TRUE(fake.tray->create(std::move(tray)));
  }
  fakes::FakeWindow& window() { return *fake.windows->main(); }
  fakes::FakeTrayIcon& icon() { return *fake.tray->icon(); }

  fakes::FakePlatform fake;
  Settings settings;
  // Declared after fake and settings because its initializer uses both, and app refers into it;
  // members are built in this order and destroyed in reverse.
  ProgramState program{fake.platform, settings};
  App& app = program.app();
};

TEST_F(SetBadgeTest, ACountSetsTheTooltipTheDotsAndTheLauncherCount) {
  set_badge(app, 150);
  fake.shell->drain();
  EXPECT_EQ(icon().tooltip, "ZELK · 안 읽은 알림 99개");
  EXPECT_EQ(icon().overlay, badge_dot());
  // The taskbar's overlay says in words what the dot means, as the tooltip does.
  const platform::OverlayIcon described{badge_dot(), "ZELK · 안 읽은 알림 99개"};
  EXPECT_EQ(window().overlay, described);
  EXPECT_EQ(fake.launcher_count->counts, (std::vector<std::int64_t>{99}));

  // Zero (or less) brings the plain icons back.
  set_badge(app, 5);
  // The drain between the two counts matters: without it 5 and -3 would merge into one update, and
  // 5 would be absent from the lists below.
  fake.shell->drain();
  set_badge(app, -3);
  fake.shell->drain();
  EXPECT_EQ(icon().tooltip, "ZELK");
  EXPECT_FALSE(icon().overlay);
  EXPECT_FALSE(window().overlay);
  EXPECT_EQ(fake.launcher_count->counts, (std::vector<std::int64_t>{99, 5, 0}));
  // Each update sets the tooltip before the overlay, and clearing is recorded as its own overlay
  // call rather than left out.
  EXPECT_EQ(icon().calls, (std::vector<std::string>{"tooltip ZELK · 안 읽은 알림 99개", "overlay",
                                                    "tooltip ZELK · 안 읽은 알림 5개", "overlay", "tooltip ZELK",
                                                    "overlay none"}));
  EXPECT_EQ(window().calls, (std::vector<std::string>{"set_overlay_icon 32x32 ZELK · 안 읽은 알림 99개",
                                                      "set_overlay_icon 32x32 ZELK · 안 읽은 알림 5개",
                                                      "set_overlay_icon none"}));
}

TEST_F(SetBadgeTest, ACountThatShowsWhatIsShownTouchesNothing) {
  // The program starts without a badge.
  for (std::int64_t count : std::initializer_list<std::int64_t>{0, -1, std::numeric_limits<std::int64_t>::min()})
    set_badge(app, count);
  // Zero and the negative counts equal the badge already shown, so set_badge returns without
  // queueing a turn.
  EXPECT_TRUE(fake.shell->queue.empty());

  set_badge(app, 120);
  fake.shell->drain();
  // The first update's calls are forgotten so that the checks after the loop see only what the
  // loop caused. The launcher's counts are kept, which is why 99 is still expected there once.
  icon().calls.clear();
  window().calls.clear();
  for (int i = 0; i < 2000; ++i) set_badge(app, i % 2 == 0 ? 99 : 150);  // both show 99
  EXPECT_TRUE(fake.shell->queue.empty()) << "not even a turn of the main loop is asked for";
  EXPECT_TRUE(icon().calls.empty());
  EXPECT_TRUE(window().calls.empty());
  EXPECT_EQ(fake.launcher_count->counts, (std::vector<std::int64_t>{99}));
}

TEST_F(SetBadgeTest, ChangesWithinOneTurnOfTheMainLoopAreOneUpdate) {
  for (std::int64_t count : {1, 2, 3, 7}) set_badge(app, count);
  // The first change queues the turn and the later three only replace the count it will use, so
  // the turn shows 7.
  EXPECT_EQ(fake.shell->queue.size(), 1u);
  EXPECT_TRUE(icon().calls.empty()) << "nothing shown before the turn";
  fake.shell->drain();
  EXPECT_EQ(icon().calls, (std::vector<std::string>{"tooltip ZELK · 안 읽은 알림 7개", "overlay"}));
  EXPECT_EQ(fake.launcher_count->counts, (std::vector<std::int64_t>{7}));

  // Changed and changed back within a turn: the turn finds nothing to do.
  set_badge(app, 8);
  set_badge(app, 7);
  fake.shell->drain();
  // Still the two calls made for 7: the turn compares the count with what is shown, not with the
  // last count requested.
  EXPECT_EQ(icon().calls.size(), 2u);
  EXPECT_EQ(fake.launcher_count->counts, (std::vector<std::int64_t>{7}));

  // The next change after the turn is its own update.
  set_badge(app, 0);
  fake.shell->drain();
  EXPECT_EQ(fake.launcher_count->counts, (std::vector<std::int64_t>{7, 0}));
  EXPECT_EQ(icon().tooltip, "ZELK");
}

TEST_F(SetBadgeTest, AHiddenWindowGetsTheDotToo) {
  // Hiding comes before the count, so the dot has to be set on a window that is not visible, and
  // setting it must not show the window.
  ASSERT_TRUE(window().hide());
  set_badge(app, 1);
  fake.shell->drain();
  ASSERT_TRUE(window().overlay);
  EXPECT_EQ(window().overlay->image, badge_dot());
  EXPECT_EQ(window().overlay->description, "ZELK · 안 읽은 알림 1개");
  EXPECT_FALSE(window().visible);
}

TEST_F(SetBadgeTest, EachPlaceIsSkippedOrFailsOnItsOwn) {
  // A tray that refuses and a window that refuses: the rest still happens.
  icon().fail = true;
  // The launcher count is the one place left working, so its 3 proves that neither refusal ended
  // the update early.
  window().failing = {"set_overlay_icon"};
  set_badge(app, 3);
  fake.shell->drain();
  EXPECT_EQ(fake.launcher_count->counts, (std::vector<std::int64_t>{3}));

  // No main window: the tooltip still changes.
  fake.windows->windows.clear();
  icon().fail = false;
  set_badge(app, 4);
  fake.shell->drain();
  EXPECT_EQ(icon().tooltip, "ZELK · 안 읽은 알림 4개");

  // No tray icon: nothing else is missed.
  fake.tray->icons.clear();
  // From here on icon() has nothing to return. The list below also holds the 4 from the step
  // without a window, so the launcher count missed none of the three updates.
  set_badge(app, 6);
  fake.shell->drain();
  EXPECT_EQ(fake.launcher_count->counts, (std::vector<std::int64_t>{3, 4, 6}));
}

}  // namespace
}  // namespace zelk::notify
