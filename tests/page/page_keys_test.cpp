// Reload, zoom, find and print keys, the zoom steps and the remembered zoom, the find bar's
// count and the page's own print; and the first window's fit to the screen's work area.
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "src/app/app.h"
#include "src/program/program_state.h"
#include "src/window/main_window.h"
#include "src/page/page_find.h"
#include "src/page/page_keys.h"
#include "src/page/page_print.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/production_settings.h"

namespace zelk {
namespace {

using platform::KeyStroke;

// A key without a command gives no value and is left to the page. Letters are matched in either
// case, since Shift turns r into R, and Alt or Super beside a known key takes its command away.
TEST(PageKeys, WhichKeysDoWhat) {
  struct Case {
    KeyStroke key;
    std::optional<KeyCommand> expected;
  };
  const std::vector<Case> cases = {
      {{.key = "F5"}, KeyCommand::Reload},
      {{.key = "F5", .shift = true}, KeyCommand::ReloadBypassingCache},
      {{.key = "F5", .ctrl = true}, KeyCommand::ReloadBypassingCache},
      {{.key = "r", .ctrl = true}, KeyCommand::Reload},
      {{.key = "R", .ctrl = true, .shift = true}, KeyCommand::ReloadBypassingCache},
      {{.key = "r"}, std::nullopt},
      {{.key = "r", .ctrl = true, .alt = true}, std::nullopt},
      {{.key = "F5", .alt = true}, std::nullopt},
      {{.key = "r", .ctrl = true, .super = true}, std::nullopt},
      {{.key = "+", .ctrl = true, .shift = true}, KeyCommand::ZoomIn},
      {{.key = "+", .ctrl = true}, KeyCommand::ZoomIn},  // the keypad's
      {{.key = "=", .ctrl = true}, KeyCommand::ZoomIn},
      {{.key = "-", .ctrl = true}, KeyCommand::ZoomOut},
      {{.key = "_", .ctrl = true, .shift = true}, std::nullopt},
      {{.key = "0", .ctrl = true}, KeyCommand::ZoomReset},
      {{.key = "0"}, std::nullopt},
      {{.key = "+"}, std::nullopt},
      {{.key = "F4"}, std::nullopt},
      {{.key = ""}, std::nullopt},
      {{.key = "f", .ctrl = true}, KeyCommand::Find},
      {{.key = "F", .ctrl = true, .shift = true}, std::nullopt},  // the page's or the desktop's
      {{.key = "f"}, std::nullopt},
      {{.key = "f", .ctrl = true, .alt = true}, std::nullopt},
      {{.key = "F3"}, KeyCommand::FindNext},
      {{.key = "F3", .shift = true}, KeyCommand::FindPrevious},
      {{.key = "F3", .ctrl = true}, std::nullopt},
      {{.key = "F3", .alt = true}, std::nullopt},
      {{.key = "g", .ctrl = true}, KeyCommand::FindNext},
      {{.key = "G", .ctrl = true, .shift = true}, KeyCommand::FindPrevious},
      {{.key = "p", .ctrl = true}, KeyCommand::Print},
      {{.key = "P", .ctrl = true, .shift = true}, std::nullopt},
      {{.key = "p"}, std::nullopt},
      {{.key = "p", .ctrl = true, .super = true}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Super is not part of the trace, so a failing row with it reads like the same row without it.
    SCOPED_TRACE(c.key.key + (c.key.ctrl ? " ctrl" : "") + (c.key.shift ? " shift" : "") + (c.key.alt ? " alt" : ""));
    EXPECT_EQ(key_command(c.key), c.expected);
  }
}

// Redo has two keys, Ctrl+Shift+Z and Ctrl+Y. Shift is what tells redo from undo on Z, while on Y
// it leaves no command at all.
TEST(PageKeys, UndoAndRedoKeys) {
  using platform::EditStep;
  struct Case {
    KeyStroke key;
    std::optional<EditStep> expected;
  };
  const std::vector<Case> cases = {
      {{.key = "z", .ctrl = true}, EditStep::Undo},
      {{.key = "Z", .ctrl = true, .shift = true}, EditStep::Redo},
      {{.key = "y", .ctrl = true}, EditStep::Redo},
      {{.key = "Y", .ctrl = true, .shift = true}, std::nullopt},
      {{.key = "z"}, std::nullopt},  // typing a letter
      {{.key = "z", .shift = true}, std::nullopt},
      {{.key = "z", .ctrl = true, .alt = true}, std::nullopt},
      {{.key = "z", .ctrl = true, .super = true}, std::nullopt},
      {{.key = "x", .ctrl = true}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.key + (c.key.ctrl ? " ctrl" : "") + (c.key.shift ? " shift" : "") + (c.key.alt ? " alt" : ""));
    EXPECT_EQ(edit_step_key(c.key), c.expected);
    // Neither is a key of the page's reload and zoom.
    if (c.expected) {
      // A key with both meanings would let one press change the text and act on the page, so the
      // two tables must not overlap.
      EXPECT_EQ(key_command(c.key), std::nullopt);
    }
  }
}

// A start between two levels goes to the nearest level in the direction of the step: 1.2 goes up
// to 1.25 and down to 1.1. A start outside the range comes back to its end, as 7.0 does to 3.0.
// Steps past an end are dropped, so 50 steps down from 1.0 stop at 0.5.
TEST(PageZoom, StepsThroughTheLevelsAndStopsAtTheEnds) {
  struct Case {
    double from;
    int steps;
    double expected;
  };
  const std::vector<Case> cases = {
      {1.0, 1, 1.1},  {1.1, 1, 1.25}, {1.0, -1, 0.9}, {0.9, -1, 0.8}, {1.0, 3, 1.5},
      {3.0, 1, 3.0},  {0.5, -1, 0.5}, {1.2, 1, 1.25}, {1.2, -1, 1.1}, {7.0, -1, 3.0},
      {0.1, 1, 0.5},  {1.0, -4, 0.67}, {1.0, -50, 0.5},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(step_zoom(c.from, c.steps), c.expected) << c.from << " " << c.steps;
}

TEST(PageZoom, FileRoundTripsAndBadContentReadsAsNoZoom) {
  // The exact text is compared because it is the file's content on disk, and the tests below
  // compare the stored file with this same function's output.
  EXPECT_EQ(format_page_state(1.25), "{\n  \"zoom\": 1.25\n}\n");
  EXPECT_DOUBLE_EQ(parse_page_zoom(format_page_state(0.67)), 0.67);
  // Broken JSON, a wrong type, a missing key and a number out of range all read as 1.0. The last
  // one, 1e999, does not fit in a double. A damaged file therefore costs the user the zoom and
  // nothing more.
  for (const char* bad : {"", "{", "[]", "{\"zoom\": \"1.5\"}", "{\"zoom\": 0}", "{\"zoom\": -1}", "{\"zoom\": 40}",
                          "{\"zoom\": null}", "{}", "{\"zoom\": 1e999}"})
    EXPECT_DOUBLE_EQ(parse_page_zoom(bad), 1.0) << bad;
}

// Drives the keys through a whole program on the fake platform. The window pointer does not own
// the window; the fake does, and calls on it are recorded in order.
class PageKeyTest : public ::testing::Test {
 protected:
  PageKeyTest() {
    settings = production_settings();
    platform::WindowConfig config;
    config.label = "main";
    config.url = settings.app_url;
    window = static_cast<fakes::FakeWindow*>(*fake.windows->create(config, {}));
  }
  // Must name the same file the program writes, since the tests read and replace its content in
  // the fake file system through this path.
  std::filesystem::path state_file() const { return *fake.files->dir / ".page-state.json"; }

  fakes::FakePlatform fake;
  Settings settings;
  ProgramState program{fake.platform, settings};
  App& app = program.app();
  fakes::FakeWindow* window = nullptr;
};

TEST_F(PageKeyTest, ZoomKeysZoomTheWindowAndWriteTheLevelOnlyWhenItChanges) {
  EXPECT_TRUE(handle_page_key(app, {.key = "+", .ctrl = true, .shift = true}));
  EXPECT_TRUE(handle_page_key(app, {.key = "=", .ctrl = true}));
  // From 1.0 the two presses go one level each, to 1.1 and then 1.25. Each changes the level, so
  // each is written, which gives two writes.
  EXPECT_EQ(window->calls, (std::vector<std::string>{"set_zoom 1.1", "set_zoom 1.25"}));
  EXPECT_EQ(fake.files->files[state_file()], format_page_state(1.25));
  EXPECT_EQ(fake.files->writes, 2);

  // The first reset goes from 1.25 to 1.0 and makes the third write. The second finds 1.0 already
  // in place; the key is still taken, but nothing is written.
  EXPECT_TRUE(handle_page_key(app, {.key = "0", .ctrl = true}));
  EXPECT_TRUE(handle_page_key(app, {.key = "0", .ctrl = true}));
  EXPECT_EQ(window->calls.back(), "set_zoom 1");
  EXPECT_EQ(fake.files->writes, 3) << "an unchanged zoom is not written again";
  EXPECT_FALSE(handle_page_key(app, {.key = "a", .ctrl = true}));

  // The next run starts at the level written.
  EXPECT_TRUE(handle_page_key(app, {.key = "-", .ctrl = true}));
  // A second PageZoom over the same fake files stands for the next run: it shares no memory with
  // the first, so the level can only have come from the file. The reset left 1.0, and one step
  // down gives 0.9.
  PageZoom next(*fake.files);
  next.load();
  EXPECT_DOUBLE_EQ(next.level(), 0.9);

  // The same level in a file larger than is read: broken, so no zoom.
  fake.files->files[state_file()] = format_page_state(0.9) + std::string(kPageStateFileLimit, ' ');
  PageZoom padded(*fake.files);
  padded.load();
  EXPECT_DOUBLE_EQ(padded.level(), 1.0);
}

// Zoom can also change in the engine itself, for example with the wheel, and is then reported
// through page_zoom_changed. A value within 0.5 to 3.0 is kept as it is, with no call back to the
// window. A value outside is brought to the nearer end, and the window is set to it so that page
// and file agree.
TEST_F(PageKeyTest, TheEnginesOwnZoomIsTheRememberedZoomWithinTheKeysLevels) {
  struct Case {
    double engine;
    double kept;
    std::vector<std::string> calls;  // the page put back within the levels
  };
  const Case cases[] = {
      {1.5, 1.5, {}},
      {1.33, 1.33, {}},  // between two of the keys' steps: kept as it is
      {5.0, 3.0, {"set_zoom 3"}},
      {0.25, 0.5, {"set_zoom 0.5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    window->calls.clear();
    page_zoom_changed(app, c.engine);
    EXPECT_DOUBLE_EQ(app.page_zoom().level(), c.kept);
    EXPECT_EQ(window->calls, c.calls);
    EXPECT_EQ(fake.files->files[state_file()], format_page_state(c.kept));
  }
  // Nonsense from the engine changes nothing.
  const int writes = fake.files->writes;
  for (double bad : {0.0, -1.0, std::nan("")}) page_zoom_changed(app, bad);
  EXPECT_EQ(fake.files->writes, writes);
  EXPECT_DOUBLE_EQ(app.page_zoom().level(), 0.5);

  // The keys go on from the wheel's level, and the next run starts there.
  page_zoom_changed(app, 1.33);
  window->calls.clear();
  EXPECT_TRUE(handle_page_key(app, {.key = "=", .ctrl = true}));
  EXPECT_EQ(window->calls, (std::vector<std::string>{"set_zoom 1.5"}));
  page_zoom_changed(app, 1.75);
  PageZoom next(*fake.files);
  next.load();
  EXPECT_DOUBLE_EQ(next.level(), 1.75);
}

// Both kinds of reload reach the window as a reload while an ordinary page is shown. Once a load
// has failed, the key goes to the recovery instead, which knows the address that failed.
TEST_F(PageKeyTest, ReloadKeysReloadOrTryTheFailedPageAgain) {
  EXPECT_TRUE(handle_page_key(app, {.key = "F5"}));
  EXPECT_TRUE(handle_page_key(app, {.key = "R", .ctrl = true, .shift = true}));
  EXPECT_EQ(window->calls, (std::vector<std::string>{"reload", "reload bypass"}));

  // On the error page the key loads the failed page, not the error page again.
  ASSERT_TRUE(app.page_recovery().load_failed(
      {.url = "https://app.zelk.kr/chat/1", .kind = platform::LoadFailureKind::TimedOut}));
  // Drops the load of the error page that load_failed has just asked for, so that the list holds
  // only what the key does.
  window->calls.clear();
  EXPECT_TRUE(handle_page_key(app, {.key = "r", .ctrl = true}));
  EXPECT_EQ(window->calls, (std::vector<std::string>{"load_url https://app.zelk.kr/chat/1"}));
}

// Find keys become calls on the window, while the print key runs a script in the page. None of
// them touches the remembered zoom, hence no write.
TEST_F(PageKeyTest, FindAndPrintKeysGoToTheWindowsFindBarAndPrintDialog) {
  EXPECT_TRUE(handle_page_key(app, {.key = "f", .ctrl = true}));
  EXPECT_TRUE(handle_page_key(app, {.key = "F3"}));
  EXPECT_TRUE(handle_page_key(app, {.key = "F3", .shift = true}));
  EXPECT_TRUE(handle_page_key(app, {.key = "p", .ctrl = true}));
  EXPECT_FALSE(handle_page_key(app, {.key = "P", .ctrl = true, .shift = true}));
  EXPECT_EQ(window->calls, (std::vector<std::string>{"find open", "find next", "find previous", "evaluate"}));
  EXPECT_EQ(window->scripts, (std::vector<std::string>{kPrintKeyScript}));
  EXPECT_EQ(fake.files->writes, 0);

  // A window without a find bar of its own leaves the find keys to the page.
  window->has_find_bar = false;
  window->calls.clear();
  EXPECT_FALSE(handle_page_key(app, {.key = "f", .ctrl = true}));
  EXPECT_FALSE(handle_page_key(app, {.key = "F3"}));
  EXPECT_TRUE(handle_page_key(app, {.key = "p", .ctrl = true}));
}

// Both questions must be answered, and answered well, before a page may open the dialog. A query
// that fails counts as not on screen, so the doubtful case does not print.
TEST_F(PageKeyTest, ThePagesOwnPrintShowsTheDialogOnlyWhileTheWindowIsOnScreen) {
  struct Case {
    bool visible;
    bool minimized;
    std::vector<std::string> failing;
    bool prints;
  };
  const Case cases[] = {
      {true, false, {}, true},
      {false, false, {}, false},  // hidden in the tray
      {true, true, {}, false},
      {true, false, {"is_visible"}, false},  // the window cannot say
      {true, false, {"is_minimized"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.visible << c.minimized << c.failing.size());
    window->visible = c.visible;
    window->minimized = c.minimized;
    window->failing = c.failing;
    EXPECT_EQ(page_may_print(app), c.prints);
  }
}

// The count is exact up to and including the limit, and one more turns the text into "more than
// 1000". The engine may report any number past the limit, up to the largest unsigned value, and
// the text stays the same.
TEST(FindBar, CountsMatchesUpToItsLimitInKorean) {
  struct Case {
    unsigned matches;
    std::string text;
  };
  const Case cases[] = {
      {0, "결과 없음"},
      {1, "1개 찾음"},
      {kFindMatchLimit, "1000개 찾음"},
      {kFindMatchLimit + 1, "1000개 넘게 찾음"},
      {~0u, "1000개 넘게 찾음"},  // what the engine reports past the limit it was given
  };
  for (const auto& c : cases) EXPECT_EQ(find_matches_text(c.matches), c.text) << c.matches;
  const platform::FindBarSetup setup = find_bar_setup();
  EXPECT_EQ(setup.match_limit, kFindMatchLimit);
  EXPECT_EQ(setup.placeholder, "페이지에서 찾기");
  // The bar's own text for no match has to equal the count text for zero, or the wording would
  // depend on which of the two was shown.
  EXPECT_EQ(setup.not_found, find_matches_text(0));
}

// Size comes first, then place. The inner size is cut to the work area less the frame, but not
// below the minimum, and the framed window is then moved inside. No result means nothing needs
// changing; a result without a position means the window stays where it is.
TEST(WindowFit, ShrinksAndMovesIntoTheWorkArea) {
  using platform::FrameExtents;
  using platform::MonitorRect;
  using platform::PhysicalPosition;
  using platform::PhysicalSize;
  const MonitorRect screen{0, 0, 1280, 800};
  const MonitorRect below_panel{0, 28, 1280, 772};
  // The frame adds 8 to the width and 28 to the height, so on a screen 800 high the inner height
  // can be at most 800 - 28 = 772.
  const FrameExtents frame{4, 4, 24, 4};
  const PhysicalSize minimum{360, 560};
  struct Case {
    const char* name;
    PhysicalSize inner;
    PhysicalPosition outer;
    MonitorRect work;
    // False means the position is not known yet or not to be changed: a window off the edge is
    // then left alone, and only too large a size gives a result.
    bool move;
    std::optional<WindowFit> expected;
  };
  // For the window off the right edge, 440 + 8 = 448 wide, the last x that fits is 1280 - 448 =
  // 832. The one too tall and low fills all 800 once cut to 772, so only y = 0 is left for it.
  // With a work area 400 high just 372 would fit, and the minimum of 560 wins.
  const std::vector<Case> cases = {
      {"fits", {440, 700}, {100, 50}, screen, true, std::nullopt},
      {"exactly fits", {440, 772}, {0, 0}, screen, true, std::nullopt},
      {"too tall", {440, 860}, {100, 0}, screen, true, WindowFit{{440, 772}, std::nullopt}},
      {"too tall, below a panel", {440, 860}, {100, 28}, below_panel, true, WindowFit{{440, 744}, std::nullopt}},
      {"too tall and low", {440, 860}, {100, 300}, screen, true, WindowFit{{440, 772}, PhysicalPosition{100, 0}}},
      {"off the right edge", {440, 600}, {1100, 100}, screen, true, WindowFit{{440, 600}, PhysicalPosition{832, 100}}},
      {"above the work area", {440, 600}, {100, 0}, below_panel, true, WindowFit{{440, 600}, PhysicalPosition{100, 28}}},
      {"left of the screen", {440, 600}, {-300, 10}, screen, true, WindowFit{{440, 600}, PhysicalPosition{0, 10}}},
      {"not below the minimum", {440, 860}, {0, 0}, {0, 0, 1280, 400}, true, WindowFit{{440, 560}, std::nullopt}},
      {"second monitor", {440, 860}, {1300, 0}, {1280, 0, 1024, 768}, true, WindowFit{{440, 740}, std::nullopt}},
      {"size only before it is shown", {440, 860}, {0, 0}, screen, false, WindowFit{{440, 772}, std::nullopt}},
      {"no place before it is shown", {440, 600}, {1100, 100}, screen, false, std::nullopt},
      {"empty work area", {440, 860}, {0, 0}, {0, 0, 0, 0}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fit = fit_to_work_area(c.inner, c.outer, frame, c.work, minimum, c.move);
    ASSERT_EQ(fit.has_value(), c.expected.has_value());
    // The check above has made sure both sides agree, so here neither has a value and there is
    // nothing to compare.
    if (!fit) continue;
    EXPECT_EQ(fit->inner, c.expected->inner);
    EXPECT_EQ(fit->outer, c.expected->outer);
  }
}

}  // namespace
}  // namespace zelk
