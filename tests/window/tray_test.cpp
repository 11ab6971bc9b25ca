// The tray: its construction, and what each menu entry and each pointer event does.
#include "src/window/tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/app/app.h"
#include "src/program/program_state.h"
#include "src/page/embedded_files.h"
#include "tests/fakes/busy_workers.h"
#include "tests/fakes/fake_platform.h"

namespace zelk {
namespace {

using Entry = platform::TrayMenuEntry;
using Event = platform::TrayIconEvent;
using Calls = std::vector<std::string>;

// Each test gets a fresh fake platform with one window labelled "main", the label the settings
// name as the main window. The tray is not built here, because some tests must first set the
// registration or a failure that the construction reads.
class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.main_label = "main";
    platform::WindowConfig config;
    config.label = "main";
    ASSERT_TRUE(fake.windows->create(config, {}));
  }
  fakes::FakeWindow& window() { return *fake.windows->main(); }
  fakes::FakeTrayIcon& icon() { return *fake.tray->icon(); }
  fakes::FakeLaunchAtLogin& launch() { return *fake.launch_at_login; }
  // Building the tray reads the sign-in registration, so the recorded calls are dropped and a test
  // sees only those it causes itself. A failed ASSERT in here leaves only this helper, not the
  // test that called it.
  void build() {
    ASSERT_TRUE(build_tray(app));
    ASSERT_NE(fake.tray->icon(), nullptr);
    launch().calls.clear();
  }

  // The order matters: the program is constructed from the fake platform and the settings, and app
  // refers into the program. Members are destroyed in reverse, so the program goes before what it
  // was built from.
  fakes::FakePlatform fake;
  Settings settings;
  ProgramState program{fake.platform, settings};
  App& app = program.app();
};

// Only the unusual states are written out: disabled and checked. A separator has neither
// identifier nor label and so reads "separator  ''" with two spaces.
std::string describe(const Entry& e) {
  const char* kind = e.kind == Entry::Kind::Item ? "item" : e.kind == Entry::Kind::CheckItem ? "check" : "separator";
  return std::string(kind) + " " + e.id + " '" + e.label + "'" + (e.enabled ? "" : " disabled") +
         (e.checked ? " checked" : "");
}

TEST_F(TrayTest, TheIconHasItsIdentifierTooltipPictureAndMenu) {
  // Set before the build, since the check mark in the menu is read from the registration at
  // construction.
  launch().registered = true;
  build();
  const auto& config = icon().config;
  EXPECT_EQ(config.id, "main");
  EXPECT_EQ(config.tooltip, "ZELK");
  EXPECT_EQ(config.image_png, embedded_icon_png());
  EXPECT_FALSE(config.image_png.empty());
  EXPECT_FALSE(config.menu_on_left_click);
  std::vector<std::string> menu;
  for (const auto& e : config.menu) menu.push_back(describe(e));
  EXPECT_EQ(menu, (std::vector<std::string>{"item open 'ZELK 열기'", "check autostart '로그인 시 실행' checked",
                                            "item update '업데이트 확인'", "separator  ''", "item quit '종료'"}));
}

// The sign-in item is found by its place, second after the open item, so a reordered menu needs
// new indexes here.
TEST(TrayMenu, TheSignInItemNamesThePlatform) {
  EXPECT_EQ(tray_menu(false, "windows")[1].label, "Windows 시작 시 실행");
  EXPECT_EQ(tray_menu(false, "linux")[1].label, "로그인 시 실행");
  EXPECT_FALSE(tray_menu(false, "linux")[1].checked);
}

TEST_F(TrayTest, AFailedReadAtStartLeavesTheItemUnchecked) {
  // Registered on purpose: an unchecked item can then come only from the failed read. The tray is
  // built all the same.
  launch().registered = true;
  launch().fail_reads = true;
  build();
  EXPECT_EQ(icon().checked("autostart"), false);
}

TEST_F(TrayTest, AnIconThatCannotBeCreatedIsTheError) {
  fake.tray->create_error = "no tray";
  auto built = build_tray(app);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "no tray");
}

// One choice makes three calls: read the registration, change it to the opposite, read it again.
// The check mark follows the second read and not the hoped-for result, so a refused change leaves
// it as it was.
TEST_F(TrayTest, TheSignInItemChangesTheRegistrationAndShowsItAsItNowStands) {
  struct Case {
    const char* name;
    bool registered;
    bool fail_reads;
    bool fail_changes;
    Calls calls;
    bool checked;
  };
  // In the unreadable row the failed first read counts as not registered, which leads to enable.
  // The second read fails too, so the item stays unchecked even though the change itself was not
  // refused.
  const std::vector<Case> cases = {
      {"registered: removed", true, false, false, {"is_enabled", "disable", "is_enabled"}, false},
      {"not registered: added", false, false, false, {"is_enabled", "enable", "is_enabled"}, true},
      {"unreadable: tries to add, shows unchecked", false, true, false, {"is_enabled", "enable", "is_enabled"}, false},
      {"removal refused: stays checked", true, false, true, {"is_enabled", "disable", "is_enabled"}, true},
      {"adding refused: stays unchecked", false, false, true, {"is_enabled", "enable", "is_enabled"}, false},
  };
  for (const auto& c : cases) {
    // Each row has its own platform and program, so no calls or check marks carry over. The
    // registration is set only after the tray is built, which leaves the event to bring the check
    // mark up to date.
    fakes::FakePlatform local;
    ProgramState local_program(local.platform, settings);
    App& local_app = local_program.app();
    ASSERT_TRUE(build_tray(local_app));
    local.launch_at_login->calls.clear();
    local.launch_at_login->registered = c.registered;
    local.launch_at_login->fail_reads = c.fail_reads;
    local.launch_at_login->fail_changes = c.fail_changes;
    on_tray_menu_event(local_app, "autostart");
    EXPECT_EQ(local.launch_at_login->calls, c.calls) << c.name;
    EXPECT_EQ(local.tray->icon()->checked("autostart"), c.checked) << c.name;
  }
}

TEST_F(TrayTest, ChosenTwiceTheRegistrationGoesAndComesBack) {
  build();
  on_tray_menu_event(app, "autostart");
  EXPECT_TRUE(launch().registered);
  EXPECT_EQ(icon().checked("autostart"), true);
  on_tray_menu_event(app, "autostart");
  EXPECT_FALSE(launch().registered);
  // Exactly two calls: the first state comes with the icon's configuration and is not set
  // afterwards.
  EXPECT_EQ(icon().calls, (Calls{"checked autostart true", "checked autostart false"}));
}

TEST_F(TrayTest, OpenShowsTheWindowQuitEndsWithZeroTheRestDoNothing) {
  build();
  // Hidden and minimized, so that each step of showing the window has something to undo.
  ASSERT_TRUE(window().hide());
  ASSERT_TRUE(window().minimize());
  window().calls.clear();
  on_tray_menu_event(app, "open");
  EXPECT_EQ(window().calls, (Calls{"unminimize", "show", "focus"}));

  window().calls.clear();
  // Identifiers are compared exactly, so "Open" is not "open"; the empty one is what the menu's
  // separator carries.
  for (const char* id : {"Open", "", "separator"}) on_tray_menu_event(app, id);
  EXPECT_TRUE(window().calls.empty());
  EXPECT_TRUE(launch().calls.empty());
  EXPECT_FALSE(fake.shell->exit_code);

  on_tray_menu_event(app, "quit");
  EXPECT_EQ(fake.shell->exit_code, 0);
}

TEST_F(TrayTest, UpdateStartsAManualCheck) {
  build();
  // Every worker busy, so the check waits in the queue while the test looks.
  fakes::BusyWorkers busy(app.tasks());
  ASSERT_FALSE(app.update_state().check_in_progress);
  on_tray_menu_event(app, "update");
  // The flag is already set when the menu event returns, although no worker was free to run the
  // check.
  EXPECT_TRUE(app.update_state().check_in_progress) << "a check is under way";
  EXPECT_TRUE(window().calls.empty());
  // The held workers are let go before the queue is stopped, and both happen while the fixture's
  // program and platform still exist.
  busy.release();
  app.tasks().stop();
}

TEST_F(TrayTest, ReleasingTheLeftButtonOverTheIconOrSelectingItShowsTheWindow) {
  build();
  struct Case {
    Event event;
    bool shows;
  };
  // Only the release of the left button counts, so one press and release shows the window once.
  // For Select the button fields are ignored, as the last row shows with Right and Down.
  const std::vector<Case> cases = {
      {{Event::Kind::Click, Event::Button::Left, Event::ButtonState::Up}, true},
      {{Event::Kind::Click, Event::Button::Left, Event::ButtonState::Down}, false},
      {{Event::Kind::Click, Event::Button::Right, Event::ButtonState::Up}, false},
      {{Event::Kind::Click, Event::Button::Middle, Event::ButtonState::Up}, false},
      {{Event::Kind::DoubleClick, Event::Button::Left, Event::ButtonState::Up}, false},
      {{Event::Kind::Enter, Event::Button::Left, Event::ButtonState::Up}, false},
      {{Event::Kind::Move, Event::Button::Left, Event::ButtonState::Up}, false},
      {{Event::Kind::Leave, Event::Button::Left, Event::ButtonState::Up}, false},
      {{Event::Kind::Select, Event::Button::Left, Event::ButtonState::Up}, true},
      {{Event::Kind::Select, Event::Button::Right, Event::ButtonState::Down}, true},  // from the keyboard: no button
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    window().calls.clear();
    on_tray_icon_event(app, cases[i].event);
    EXPECT_EQ(!window().calls.empty(), cases[i].shows) << i;
  }
}

TEST_F(TrayTest, TheHandlersOfTheIconReachTheCore) {
  build();
  ASSERT_TRUE(window().hide());
  // Called through the configuration handed to the icon, the way a platform would, so this covers
  // the wiring that the direct calls in the other tests pass by.
  icon().config.on_icon({Event::Kind::Click, Event::Button::Left, Event::ButtonState::Up});
  EXPECT_TRUE(window().visible);
  icon().config.on_menu("quit");
  EXPECT_EQ(fake.shell->exit_code, 0);
}

}  // namespace
}  // namespace zelk
