// The window-state file, the restore decisions, and the store that follows the window.
#include "src/window/window_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/fake_platform.h"

namespace zelk {
namespace {

using platform::MonitorRect;
using platform::PhysicalPosition;
using platform::PhysicalSize;

// The same record as kMain, written as JSON. Change both together, since the parser cases expect
// one to give the other.
constexpr const char* kMainRecord =
    R"({"width":800,"height":600,"x":100,"y":50,"prev_x":90,"prev_y":40,)"
    R"("maximized":false,"visible":true,"decorated":false,"fullscreen":false})";

// Positional order: width, height, x, y, prev_x, prev_y, maximized, visible, decorated,
// fullscreen. The array form in the file uses it too, so a field added in between would shift the
// literals throughout these tests.
const SavedWindowState kMain{800, 600, 100, 50, 90, 40, false, true, false, false};

// ---- The file format ----

struct ParseCase {
  const char* name;
  std::string text;
  // nullopt means the whole text is refused, which differs from an empty map: "{}" is a valid file
  // without windows.
  std::optional<WindowStateMap> expected;
};

// Pastes the record in unchecked, so broken records can be wrapped as well.
std::string with_main(const std::string& record) { return R"({"main":)" + record + "}"; }

// Parsing is all or nothing: one bad record refuses the file, good records beside it included, so
// a caller never gets a partly read map.
TEST(ParseWindowState, ReadsWholeFilesAndRefusesAnyUnusablePart) {
  // The eight fields after width and height, all valid, so the cases built on it differ from a
  // good record in those two alone.
  const std::string base = R"("x":100,"y":50,"prev_x":90,"prev_y":40,"maximized":false,"visible":true,)"
                           R"("decorated":false,"fullscreen":false)";
  // Limits are tested on both sides: width 4294967295 is read and 4294967296 refused, x 2147483647
  // is read and 2147483648 refused. Types are strict too, so 800.0 is no integer and 0 no boolean.
  // The smallest int is spelled -2147483647 - 1 because 2147483648 does not fit an int before the
  // minus sign applies.
  const std::vector<ParseCase> cases = {
      {"object form", with_main(kMainRecord), WindowStateMap{{"main", kMain}}},
      {"array form", with_main("[800,600,100,50,90,40,false,true,false,false]"), WindowStateMap{{"main", kMain}}},
      {"extremes of each type",
       with_main(R"({"width":4294967295,"height":0,"x":-2147483648,"y":2147483647,"prev_x":0,"prev_y":-1,)"
                 R"("maximized":true,"visible":false,"decorated":true,"fullscreen":true})"),
       WindowStateMap{{"main", {4294967295u, 0, -2147483647 - 1, 2147483647, 0, -1, true, false, true, true}}}},
      {"extra keys ignored", with_main(R"({"width":800,"height":600,"zoom":1.5,"title":"x",)" + base + "}"),
       WindowStateMap{{"main", kMain}}},
      {"several labels",
       R"({"main":)" + std::string(kMainRecord) + R"(,"other":[1,2,3,4,5,6,true,false,true,false]})",
       WindowStateMap{{"main", kMain}, {"other", {1, 2, 3, 4, 5, 6, true, false, true, false}}}},
      {"empty object", "{}", WindowStateMap{}},
      {"missing prev_y",
       with_main(R"({"width":800,"height":600,"x":100,"y":50,"prev_x":90,"maximized":false,"visible":true,)"
                 R"("decorated":false,"fullscreen":false})"),
       std::nullopt},
      {"one good and one bad record",
       R"({"main":)" + std::string(kMainRecord) + R"(,"other":[1,2,3,4,5,6,true,false,true]})", std::nullopt},
      {"negative width", with_main(R"({"width":-1,"height":600,)" + base + "}"), std::nullopt},
      {"width above u32", with_main(R"({"width":4294967296,"height":600,)" + base + "}"), std::nullopt},
      {"x above i32",
       with_main(R"({"width":800,"height":600,"x":2147483648,"y":50,"prev_x":90,"prev_y":40,"maximized":false,)"
                 R"("visible":true,"decorated":false,"fullscreen":false})"),
       std::nullopt},
      {"x below i32", with_main("[800,600,-2147483649,50,90,40,false,true,false,false]"), std::nullopt},
      {"float", with_main(R"({"width":1.5,"height":600,)" + base + "}"), std::nullopt},
      {"integral float", with_main(R"({"width":800.0,"height":600,)" + base + "}"), std::nullopt},
      {"string number", with_main(R"({"width":"800","height":600,)" + base + "}"), std::nullopt},
      {"number as boolean", with_main("[800,600,100,50,90,40,0,true,false,false]"), std::nullopt},
      {"array of nine", with_main("[800,600,100,50,90,40,false,true,false]"), std::nullopt},
      {"array of eleven", with_main("[800,600,100,50,90,40,false,true,false,false,1]"), std::nullopt},
      {"record not an object", R"({"main":true})", std::nullopt},
      {"top-level array", "[[800,600,100,50,90,40,false,true,false,false]]", std::nullopt},
      {"junk", "window state", std::nullopt},
      {"empty file", "", std::nullopt},
      {"truncated", with_main(kMainRecord).substr(0, 40), std::nullopt},
      {"trailing garbage", with_main(kMainRecord) + " x", std::nullopt},
      {"two documents", with_main(kMainRecord) + "{}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_window_state(c.text), c.expected) << c.name;
}

// Compares the exact text: keys in record order, a space after each colon and no newline after the
// last brace.
TEST(FormatWindowState, WritesTwoSpaceIndentationInRecordOrder) {
  EXPECT_EQ(format_window_state({{"main", {440, 860, -8, 20, 5, 6, false, true, true, false}}}),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 440,\n"
            "    \"height\": 860,\n"
            "    \"x\": -8,\n"
            "    \"y\": 20,\n"
            "    \"prev_x\": 5,\n"
            "    \"prev_y\": 6,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
}

// Uses the extremes of the number types and a default record, so a value that is cut, wrapped or
// left out on writing shows up as a difference.
TEST(FormatWindowState, RoundTripsThroughTheParser) {
  const WindowStateMap map = {
      {"main", {4294967295u, 1, -2147483647 - 1, 2147483647, -1, 0, true, false, false, true}},
      {"second", {}},
  };
  EXPECT_EQ(parse_window_state(format_window_state(map)), map);
  // An empty map has to come back as an empty map, not as a refused file.
  EXPECT_EQ(parse_window_state(format_window_state({})), WindowStateMap{});
}

// ---- Where a restore puts the window ----

struct PositionCase {
  const char* name;
  SavedWindowState state;
  std::vector<MonitorRect> monitors;
  // nullopt means the saved place is not used and the window stays where the system put it.
  std::optional<PhysicalPosition> expected;
};

// The remaining fields keep their defaults; in particular the window is not maximized, so x and y
// are what counts.
SavedWindowState at(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  SavedWindowState state;
  state.x = x;
  state.y = y;
  state.width = width;
  state.height = height;
  return state;
}

// Takes both places, so a case can tell which pair was used: for a maximized window it must be
// prev_x, prev_y.
SavedWindowState maximized_at(std::int32_t x, std::int32_t y, std::int32_t prev_x, std::int32_t prev_y) {
  SavedWindowState state = at(x, y, 800, 600);
  state.prev_x = prev_x;
  state.prev_y = prev_y;
  state.maximized = true;
  return state;
}

// A corner counts when it lies in the monitor's half-open range, here 0 to 1919 across and 0 to
// 1079 down. A window 800 wide at x -800 has its right edge at 0, which is on the monitor; at -801
// the edge is at -1, which is not. Likewise a left edge at 1919 counts and one at 1920 does not.
TEST(RestorePosition, NeedsOneCornerOnAMonitor) {
  const std::vector<MonitorRect> one = {{0, 0, 1920, 1080}};
  // The second monitor covers x from -1280 to -1 and y from -200 to 823. A window 300 high at y
  // -600 ends at -300, still above it.
  const std::vector<MonitorRect> two = {{0, 0, 1920, 1080}, {-1280, -200, 1280, 1024}};
  // In the overflow case the right edge is 2147483647 + 2147483749 = 4294967396. Kept in 32 bits
  // it would wrap to 100 and seem to be on the monitor, so the sum needs a wider type.
  const std::vector<PositionCase> cases = {
      {"inside", at(100, 100, 800, 600), one, PhysicalPosition{100, 100}},
      {"top-left on the monitor's origin", at(0, 0, 800, 600), one, PhysicalPosition{0, 0}},
      {"right edge touching the monitor's left edge", at(-800, 100, 800, 600), one, PhysicalPosition{-800, 100}},
      {"one pixel left of the monitor", at(-801, 100, 800, 600), one, std::nullopt},
      {"bottom edge touching the monitor's top edge", at(100, -600, 800, 600), one, PhysicalPosition{100, -600}},
      {"one pixel above the monitor", at(100, -601, 800, 600), one, std::nullopt},
      {"left edge on the monitor's right edge", at(1920, 100, 800, 600), one, std::nullopt},
      {"left edge one pixel inside the right edge", at(1919, 100, 800, 600), one, PhysicalPosition{1919, 100}},
      {"top edge on the monitor's bottom edge", at(100, 1080, 800, 600), one, std::nullopt},
      {"top edge one pixel inside the bottom edge", at(100, 1079, 800, 600), one, PhysicalPosition{100, 1079}},
      {"only the bottom-right corner on screen", at(-700, -500, 800, 600), one, PhysicalPosition{-700, -500}},
      {"on a monitor that was removed", at(2200, 100, 800, 600), one, std::nullopt},
      {"no monitors at all", at(100, 100, 800, 600), {}, std::nullopt},
      {"on a second monitor at negative coordinates", at(-1000, -100, 400, 300), two,
       PhysicalPosition{-1000, -100}},
      {"above the second monitor", at(-1000, -600, 400, 300), two, std::nullopt},
      {"sums beyond 32 bits do not wrap onto the monitor", at(2147483647, 100, 2147483749u, 600), one,
       std::nullopt},
      {"maximized uses prev", maximized_at(-8, -8, 300, 200), one, PhysicalPosition{300, 200}},
      {"maximized with prev off screen", maximized_at(10, 10, 5000, 5000), one, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(restore_position(c.state, c.monitors), c.expected) << c.name;
}

// ---- The store ----

fakes::FakeWindow make_window(bool visible = false) {
  platform::WindowConfig config;
  config.label = "main";
  config.visible = visible;
  fakes::FakeWindow window(config, {});
  window.visible = visible;
  // Size and position differ from those in kMain, so a test can tell a value read from the window
  // from one read from the file.
  window.size = {440, 860};
  window.position = {30, 40};
  return window;
}

// The handlers of a window whose creation restores it from `store`.
platform::WindowHandlers restoring(WindowStateStore& store) {
  platform::WindowHandlers handlers;
  // Captures the store by reference, so the store must outlive the handlers. The fake runs this
  // during create, which means the restore is over when create returns.
  handlers.created = [&store](platform::Window& w) { store.restore(w); };
  return handlers;
}

// Joins a store to an in-memory file system. Tests put a file in place, load it, drive the store
// with a fake window and then look at the record, the window's calls or the written text.
class StoreTest : public ::testing::Test {
 protected:
  // Has to match the data folder that FakeFiles reports, or load would look elsewhere and find
  // nothing.
  const std::filesystem::path path = std::filesystem::path("/home/user/.config/com.pomet.desktop") / kWindowStateFile;

  // Writes through format_window_state and reads back through load, so the store starts as it
  // would after an earlier run.
  void with_file(const WindowStateMap& map) {
    files.files[path] = format_window_state(map);
    store.load();
  }

  fakes::FakeFiles files;
  // Built from files, so it must be declared after it.
  WindowStateStore store{files};
  fakes::FakeWindow window = make_window();
};

TEST_F(StoreTest, LoadsTheFileFromTheDataFolder) {
  with_file({{"main", kMain}});
  EXPECT_EQ(store.record("main"), kMain);
}

// Three ways to have nothing usable: a record that does not parse, a file above the size limit,
// and no data folder. Each leaves the map empty, and load reports no error to the caller.
TEST_F(StoreTest, AnUnusableFileOrFolderGivesAnEmptyMap) {
  files.files[path] = with_main("[1,2,3]");
  store.load();
  EXPECT_EQ(store.record("main"), std::nullopt);

  // A good record in a file larger than the store reads: broken, like any other.
  files.files[path] = with_main(kMainRecord) + std::string(kWindowStateFileLimit, ' ');
  // Spaces after the object are legal JSON, so it is the length alone that gets this file refused.
  store.load();
  EXPECT_EQ(store.record("main"), std::nullopt);

  files.files[path] = with_main(kMainRecord);
  // The file is good again, but without a data folder the store cannot locate it.
  files.dir.reset();
  store.load();
  EXPECT_EQ(store.record("main"), std::nullopt);
}

// The order is part of the contract: decoration, position and size are set while the window is
// still hidden, and show and focus come last, so the user does not see it jump into place.
TEST_F(StoreTest, RestoresARecordInOrder) {
  with_file({{"main", kMain}});
  store.restore(window);
  EXPECT_EQ(window.calls,
            (std::vector<std::string>{"set_decorated false", "set_position 100,50", "set_inner_size 800x600", "show",
                                      "focus"}));
  EXPECT_TRUE(window.visible);
  // Restoring reads the record and must leave it as it was.
  EXPECT_EQ(store.record("main"), kMain);
}

// An unusable position is skipped, not treated as a failure: the size is still applied. The record
// says hidden, so neither show nor focus follows.
TEST_F(StoreTest, RestoreLeavesAnOffScreenPositionAndAHiddenWindowAlone) {
  SavedWindowState saved = kMain;
  saved.x = 5000;
  saved.visible = false;
  with_file({{"main", saved}});
  store.restore(window);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"set_decorated false", "set_inner_size 800x600"}));
  EXPECT_FALSE(window.visible);
}

// A width and height of 0 mean that no size is known, and set_inner_size is left out. The position
// set here also keeps the record from equalling the default one, which would count as no record at
// all.
TEST_F(StoreTest, RestoreKeepsTheWindowsSizeWhenNoneWasRecorded) {
  SavedWindowState saved;
  saved.x = 100;
  saved.y = 50;
  with_file({{"main", saved}});
  store.restore(window);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"set_decorated true", "set_position 100,50", "show", "focus"}));
  EXPECT_EQ(window.size, (PhysicalSize{440, 860}));
}

// The failing call itself is recorded, so each expected list ends with it and has none of the
// later steps. When show fails, focus is not tried.
TEST_F(StoreTest, AFailingStepEndsTheRestore) {
  struct Case {
    const char* failing;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"set_decorated", {"set_decorated false"}},
      {"set_position", {"set_decorated false", "set_position 100,50"}},
      {"set_inner_size", {"set_decorated false", "set_position 100,50", "set_inner_size 800x600"}},
      {"show", {"set_decorated false", "set_position 100,50", "set_inner_size 800x600", "show"}},
  };
  with_file({{"main", kMain}});
  for (const auto& c : cases) {
    auto w = make_window();
    w.failing = {c.failing};
    store.restore(w);
    EXPECT_EQ(w.calls, c.calls) << c.failing;
  }
}

// No file, a file without this label and a default record are all treated alike: the window's own
// state is taken as its first record, and the window is then shown with no other setter called.
TEST_F(StoreTest, WithoutARecordTheWindowIsRecordedThenShown) {
  const std::vector<std::optional<WindowStateMap>> files_before = {
      std::nullopt, WindowStateMap{{"other", kMain}}, WindowStateMap{{"main", SavedWindowState{}}}};
  for (const auto& before : files_before) {
    files.files.clear();
    if (before) files.files[path] = format_window_state(*before);
    // In the first round there is no file. Loading also drops what the round before recorded, so
    // each round starts from its own file.
    store.load();
    auto w = make_window();
    // Differs from the default of true, so the expected false can come from nowhere but the
    // window.
    w.decorated = false;
    store.restore(w);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"show", "focus"}));
    EXPECT_TRUE(w.visible);
    // visible is false although the window ends up shown, because the record is taken before show.
    // prev_x and prev_y are 0 as no move has been reported yet.
    EXPECT_EQ(store.record("main"), (SavedWindowState{440, 860, 30, 40, 0, 0, false, false, false, false}));
  }
}

// If one of these reads fails there is no complete record. Nothing is stored, so no half-filled
// record can reach the file, and the steps after it, show among them, are not run.
TEST_F(StoreTest, AFailingReadOfANewWindowStoresNothingAndShowsNothing) {
  for (const char* failing : {"inner_size", "outer_position", "is_visible", "is_decorated"}) {
    store.load();
    auto w = make_window();
    w.failing = {failing};
    store.restore(w);
    EXPECT_EQ(store.record("main"), std::nullopt) << failing;
    EXPECT_FALSE(w.visible) << failing;
  }
}

// A window whose moves and resizes are reported while the operation runs, as a toolkit may.
class ReportingWindow : public fakes::FakeWindow {
 public:
  // Starts as a copy of make_window's window. It keeps a reference to the store, which must
  // outlive it.
  explicit ReportingWindow(WindowStateStore& store) : fakes::FakeWindow(make_window()), store_(store) {}
  // Changes the window first and reports afterwards, so the store sees the new state when it asks.
  // The report arrives inside the call, which during a restore means while restore is still on the
  // stack.
  platform::Status set_position(PhysicalPosition position) override {
    auto done = fakes::FakeWindow::set_position(position);
    store_.moved(*this, position);
    return done;
  }
  platform::Status set_inner_size(PhysicalSize size) override {
    auto done = fakes::FakeWindow::set_inner_size(size);
    store_.resized(*this, size);
    return done;
  }

 private:
  WindowStateStore& store_;
};

// A maximized record is placed at prev, here 90,40. If the store followed that move, x and y would
// become 90,40 and the recorded 100,50 would slip into prev, so reports are ignored until restore
// returns.
TEST_F(StoreTest, TheRestoreDoesNotRecordItsOwnMovesAndResizes) {
  SavedWindowState saved = kMain;
  saved.maximized = true;  // placed at prev_x, prev_y, which must not become x, y
  with_file({{"main", saved}});
  ReportingWindow w(store);
  store.restore(w);
  EXPECT_EQ(w.position, (PhysicalPosition{90, 40}));
  EXPECT_EQ(store.record("main"), saved);

  // Once the restore is over, the same reports count.
  (void)w.set_position({7, 8});
  EXPECT_EQ(store.record("main")->x, 7);
}

// Each move pushes the old x,y into prev. From 100,50 the move to 200,300 leaves prev at 100,50,
// and the move to 210,310 leaves it at 200,300.
TEST_F(StoreTest, FollowsMovesAndResizes) {
  with_file({{"main", kMain}});
  window.visible = true;

  store.moved(window, {200, 300});
  store.moved(window, {210, 310});
  auto r = *store.record("main");
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.prev_x, r.prev_y}), (std::vector<int>{210, 310, 200, 300}));

  window.minimized = true;
  store.moved(window, {1, 1});
  store.resized(window, {10, 10});
  EXPECT_EQ(store.record("main"), r) << "a minimized window is not followed";

  window.minimized = false;
  // Maximizing moves the window to -8,-8, which pushes 210,310 into prev. That is the place
  // restore_position uses for a maximized record. The maximized size is dropped, so 800x600
  // remains as the size to go back to.
  window.maximized = true;
  store.moved(window, {-8, -8});
  store.resized(window, {1920, 1050});
  r = *store.record("main");
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.prev_x, r.prev_y}), (std::vector<int>{-8, -8, 210, 310}))
      << "moving a maximized window is recorded";
  EXPECT_EQ((PhysicalSize{r.width, r.height}), (PhysicalSize{800, 600})) << "resizing it is not";

  window.maximized = false;
  store.resized(window, {1024, 768});
  r = *store.record("main");
  EXPECT_EQ((PhysicalSize{r.width, r.height}), (PhysicalSize{1024, 768}));

  // The store must know that a window is not minimized before it trusts a reported place, so a
  // failed query drops the move.
  window.failing = {"is_minimized"};
  store.moved(window, {0, 0});
  EXPECT_EQ(store.record("main"), r) << "an unknown state is not followed";
}

// Hidden, a window reports a place of its own (GTK's is 0,0) that is nowhere on the screen.
TEST_F(StoreTest, AHiddenWindowKeepsThePlaceItWasHiddenAt) {
  with_file({{"main", kMain}});
  window.visible = true;
  // save takes the decoration from the window, so it has to agree with kMain here or the saved
  // record would differ.
  window.decorated = kMain.decorated;
  window.position = {600, 250};
  store.moved(window, {600, 250});

  window.visible = false;
  window.position = {0, 0};
  // The store is told of the hiding before the stray reports of 0,0 and 1x1 arrive, and neither
  // may reach the record.
  store.visibility_changed(window, false);
  store.moved(window, {0, 0});
  store.resized(window, {1, 1});
  // The move to 600,250 pushed kMain's 100,50 into prev in place of 90,40. Hiding then changed
  // nothing but visible.
  SavedWindowState hidden = kMain;
  hidden.x = 600;
  hidden.y = 250;
  hidden.prev_x = 100;
  hidden.prev_y = 50;
  hidden.visible = false;
  EXPECT_EQ(store.record("main"), hidden);

  // At exit, from the window as it is now; and without asking it, as when the display is gone.
  fakes::FakeWindows windows;
  // windows owns a copy of the hidden window, position 0,0 included, so save has to hold on to the
  // recorded place by itself.
  windows.windows.push_back(std::make_unique<fakes::FakeWindow>(window));
  store.save(windows);
  EXPECT_EQ(parse_window_state(files.files[path]), (WindowStateMap{{"main", hidden}}));
  files.files.clear();
  store.save_known();
  EXPECT_EQ(parse_window_state(files.files[path]), (WindowStateMap{{"main", hidden}}));

  // Shown again, it is followed again.
  window.visible = true;
  store.visibility_changed(window, true);
  store.moved(window, {700, 300});
  EXPECT_EQ(store.record("main")->x, 700);
  EXPECT_TRUE(store.record("main")->visible);
}

// Every change schedules a write of its own and none is cancelled. When a write's turn comes it
// goes ahead only if no newer change has been made, so a burst of changes gives a single write one
// delay after the last.
TEST_F(StoreTest, ChangesAreWrittenOnceTheWindowHasBeenStillForASecond) {
  with_file({{"main", kMain}});
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
  fakes::FakeWindows windows;
  // This type reports its moves and resizes by itself, so the calls below reach the store as they
  // would from a toolkit.
  windows.windows.push_back(std::make_unique<ReportingWindow>(store));
  auto& w = *windows.windows.back();
  // The scheduler keeps the delay and the callback instead of waiting, and the test runs the
  // callbacks when it wants the time to have passed.
  store.write_after_changes(windows, [&](std::chrono::milliseconds delay, std::function<void()> write) {
    scheduled.emplace_back(delay, std::move(write));
  });

  store.restore(w);
  EXPECT_TRUE(scheduled.empty()) << "the restore's own moves are not changes";

  (void)w.set_position({10, 20});
  (void)w.set_inner_size({500, 600});
  (void)w.hide();
  // ReportingWindow does not report hiding, so the test tells the store itself.
  store.visibility_changed(w, false);
  // One entry each for the move, the resize and the hiding.
  ASSERT_EQ(scheduled.size(), 3u);
  for (const auto& [delay, write] : scheduled) EXPECT_EQ(delay, kWindowStateWriteDelay);
  EXPECT_EQ(files.writes, 0);

  // Each waited a second; only the last change's write finds no newer change.
  for (const auto& entry : scheduled) entry.second();
  EXPECT_EQ(files.writes, 1);
  // The move to 10,20 pushed the restored 100,50 into prev. The size is the reported 500x600, and
  // visible is false from the last change, so the single write holds all three.
  EXPECT_EQ(parse_window_state(files.files[path]),
            (WindowStateMap{{"main", {500, 600, 10, 20, 100, 50, false, false, false, false}}}));

  (void)w.show();
  store.visibility_changed(w, true);
  // The three used entries are still in the list, so the new one is the fourth.
  ASSERT_EQ(scheduled.size(), 4u);
  scheduled.back().second();
  EXPECT_EQ(files.writes, 2);
  EXPECT_TRUE(parse_window_state(files.files[path])->at("main").visible);
}

// A close reads the window afresh, with no move or resize reported before it. Which parts it takes
// over depends on the window's state, and expected is carried from step to step, so each step
// shows just its own effect.
TEST_F(StoreTest, CloseUpdatesTheRecordFromTheWindow) {
  with_file({{"main", kMain}});
  window.visible = true;
  window.decorated = true;

  SavedWindowState expected = kMain;
  expected.decorated = true;
  // Tries maximized alone, then minimized alone. The decoration is updated in both rounds while
  // the geometry stays; the record's maximized flag also stays false in the round where the window
  // is maximized.
  for (bool maximized : {true, false}) {
    window.maximized = maximized;
    window.minimized = !maximized;
    store.close_requested(window);
    EXPECT_EQ(store.record("main"), expected) << "a maximized or minimized window keeps its size and position";
  }

  window.minimized = false;
  // One zero side is enough to reject the size, so the height of 500 is not stored either. Unlike
  // a reported move, taking the position here leaves prev_x and prev_y at 90,40.
  window.size = {0, 500};
  store.close_requested(window);
  expected.x = 30;
  expected.y = 40;
  EXPECT_EQ(store.record("main"), expected) << "a zero size is not stored, the position is";

  window.size = {1000, 700};
  window.position = {0, 0};
  window.visible = false;
  store.close_requested(window);
  expected.visible = false;
  EXPECT_EQ(store.record("main"), expected) << "a hidden window's geometry is not where it was";

  // The decoration has changed as well, yet the record still has the old value: when a read fails,
  // none of the update is kept.
  window.decorated = false;
  window.failing = {"is_maximized"};
  store.close_requested(window);
  EXPECT_EQ(store.record("main"), expected) << "a failing read ends the update";
}

// Covers both sources of a save: the position came through moved, while the new size was never
// reported and must be read from the window. The record "other" has no open window and has to
// survive the write unchanged.
TEST_F(StoreTest, SaveWritesTheUpdatedMapOnce) {
  const SavedWindowState other{1, 2, 3, 4, 5, 6, true, true, true, true};
  with_file({{"main", kMain}, {"other", other}});
  store.restore(window);
  window.position = {300, 200};
  store.moved(window, {300, 200});
  window.size = {900, 700};

  fakes::FakeWindows windows;
  windows.windows.push_back(std::make_unique<fakes::FakeWindow>(window));
  store.save(windows);

  EXPECT_EQ(files.writes, 1);
  // prev is 100,50, the restored place that the move to 300,200 replaced. visible and decorated
  // are as the restore left them on the window.
  const SavedWindowState main{900, 700, 300, 200, 100, 50, false, true, false, false};
  EXPECT_EQ(files.files[path], format_window_state({{"main", main}, {"other", other}}));
}

// A failed read gives up the whole save, so the file from the last good save stays in place.
TEST_F(StoreTest, SaveWithAFailingReadWritesNothing) {
  with_file({{"main", kMain}});
  const std::string before = files.files[path];
  fakes::FakeWindows windows;
  windows.windows.push_back(std::make_unique<fakes::FakeWindow>(window));
  // A hidden window's geometry is not taken over, so the window is made visible for its position
  // to matter.
  windows.windows.back()->visible = true;
  windows.windows.back()->failing = {"outer_position"};
  store.save(windows);
  EXPECT_EQ(files.writes, 0);
  EXPECT_EQ(files.files[path], before);
}

// With no file to load, the record comes from the restore during create, and save then turns it
// into the first file.
TEST_F(StoreTest, SaveCreatesTheFileOnTheFirstRun) {
  store.load();
  fakes::FakeWindows windows;
  platform::WindowConfig config;
  config.label = "main";
  config.visible = true;
  // Gives the new window a place of its own, so the file can be checked for a position that came
  // from the window.
  windows.prepare = [](fakes::FakeWindow& w) { w.position = {30, 40}; };
  auto created = windows.create(config, restoring(store));
  ASSERT_TRUE(created);
  store.save(windows);
  EXPECT_EQ(parse_window_state(files.files[path]),
            (WindowStateMap{{"main", {440, 860, 30, 40, 0, 0, false, true, true, false}}}));
}

// Creation as the program does it: the window is created hidden for a start with
// "--minimized", and the store restores it inside creation.
TEST_F(StoreTest, StartingHidden) {
  SavedWindowState hidden = kMain;
  hidden.visible = false;
  struct Case {
    const char* name;
    std::optional<SavedWindowState> record;
    bool created_visible;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"no record, hidden start", std::nullopt, false, true},
      {"default record, hidden start", SavedWindowState{}, false, true},
      {"visible record, hidden start", kMain, false, true},
      {"visible record, normal start", kMain, true, true},
      {"hidden record, hidden start", hidden, false, false},
      {"hidden record, normal start", hidden, true, true},
  };
  for (const auto& c : cases) {
    // Removes the file of the case before, so a case without a record really loads nothing.
    files.files.clear();
    if (c.record) files.files[path] = format_window_state({{"main", *c.record}});
    store.load();
    fakes::FakeWindows windows;
    platform::WindowConfig config;
    config.label = "main";
    config.visible = c.created_visible;
    auto created = windows.create(config, restoring(store));
    ASSERT_TRUE(created) << c.name;
    // The restore ran inside create, so visible already holds the final outcome.
    EXPECT_EQ(windows.main()->visible, c.shown) << c.name;
  }
}

}  // namespace
}  // namespace zelk
