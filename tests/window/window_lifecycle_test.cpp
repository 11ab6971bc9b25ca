// Closing keeps the program in the tray; showing brings the main window back.
#include "src/window/window_lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/app/app.h"
#include "src/program/program_state.h"
#include "tests/fakes/fake_platform.h"

namespace zelk {
namespace {

using Calls = std::vector<std::string>;

// main_label must equal the label add_main_window gives its window. A window under another label
// is not taken for the main one, as WithoutAMainWindowNothingHappens checks.
Settings test_settings() {
  Settings s;
  s.product_name = "ZELK";
  s.identifier = "com.pomet.desktop";
  s.main_label = "main";
  return s;
}

// Runs the lifecycle functions against fakes: a test sets up the fake window, tray and
// notifications, calls a function with app, then reads what the fakes recorded.
class LifecycleTest : public ::testing::Test {
 protected:
  // The returned window belongs to fake.windows. EXPECT_TRUE stands here because ASSERT_TRUE
  // returns without a value, which a function returning a reference cannot do.
  fakes::FakeWindow& add_main_window() {
    platform::WindowConfig config;
    config.label = "main";
    auto created = fake.windows->create(config, {});
    EXPECT_TRUE(created);
    return *fake.windows->main();
  }

  // Members are built in this order and the order matters: program needs the platform and the
  // settings, and app refers into program.
  fakes::FakePlatform fake;
  // A test may still change these after program is built. The window.close() test sets app_url
  // that way and relies on program seeing it.
  Settings settings = test_settings();
  ProgramState program{fake.platform, settings};
  App& app = program.app();
};

TEST_F(LifecycleTest, FirstCloseHidesAndTellsOnceAfterwardsOnlyHides) {
  auto& window = add_main_window();

  EXPECT_TRUE(hide_on_close(app));
  EXPECT_FALSE(window.visible);
  ASSERT_EQ(fake.notifications->shown.size(), 1u);
  const auto& notice = fake.notifications->shown[0];
  EXPECT_EQ(notice.title, "ZELK는 계속 실행 중이에요");
  EXPECT_EQ(notice.body, "새 메시지 알림을 받으려고 트레이에 있어요. 완전히 끄려면 트레이 아이콘 › 종료.");
  EXPECT_TRUE(notice.extra.empty());
  EXPECT_TRUE(app.tray_notice_shown);

  // Set directly on the fake, so window.calls keeps nothing but the two hides.
  window.visible = true;
  EXPECT_TRUE(hide_on_close(app));
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(fake.notifications->shown.size(), 1u);
  EXPECT_EQ(window.calls, (Calls{"hide", "hide"}));
}

// Hiding and notifying fail independently: a failed hide does not hold back the notice, and
// tray_notice_shown is set even when the notice could not be delivered.
TEST_F(LifecycleTest, FailuresDoNotStopTheCloseOrTheNotice) {
  auto& window = add_main_window();
  window.failing = {"hide"};
  fake.notifications->error = "no notification server";

  EXPECT_TRUE(hide_on_close(app));
  EXPECT_TRUE(app.tray_notice_shown) << "a notice that failed is not retried";

  // Notifications work again from here, so an empty list after the second close is due to
  // tray_notice_shown and not to the error.
  fake.notifications->error.reset();
  EXPECT_TRUE(hide_on_close(app));
  EXPECT_TRUE(fake.notifications->shown.empty());
  EXPECT_EQ(window.calls, (Calls{"hide", "hide"}));
}

// Without a tray icon a hidden window could not be brought back from there, so each close
// minimizes. No notice is used up meanwhile: the flag stays false until a real hide.
TEST_F(LifecycleTest, WithoutATrayHostCloseMinimizes) {
  auto& window = add_main_window();
  fake.tray->host = false;

  EXPECT_TRUE(hide_on_close(app));
  EXPECT_TRUE(hide_on_close(app));
  EXPECT_EQ(window.calls, (Calls{"minimize", "minimize"}));
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(fake.notifications->shown.empty());
  EXPECT_FALSE(app.tray_notice_shown);

  // Once a tray host appears, the first hide still tells the user.
  fake.tray->host = true;
  EXPECT_TRUE(hide_on_close(app));
  EXPECT_EQ(fake.notifications->shown.size(), 1u);
}

TEST_F(LifecycleTest, ShowMainWindowUnminimizesShowsAndFocusesWhateverFails) {
  // Each entry lists the window calls that fail. The fake records a call even when it fails, so
  // the same three calls are expected for every entry, the empty one being the plain case.
  const std::vector<Calls> failing = {{}, {"unminimize"}, {"show"}, {"unminimize", "show", "focus"}};
  for (const auto& f : failing) {
    // A new platform and program for each entry, so recorded calls and failures do not carry over.
    fakes::FakePlatform local;
    ProgramState local_program(local.platform, settings);
    App& local_app = local_program.app();
    platform::WindowConfig config;
    config.label = "main";
    ASSERT_TRUE(local.windows->create(config, {}));
    auto& window = *local.windows->main();
    window.minimized = true;
    window.visible = false;
    window.failing = f;
    show_main_window(local_app);
    EXPECT_EQ(window.calls, (Calls{"unminimize", "show", "focus"}));
  }
}

// The test above compares the calls; this one checks the state they leave behind.
TEST_F(LifecycleTest, ShowMainWindowBringsBackAMinimizedHiddenWindow) {
  auto& window = add_main_window();
  window.minimized = true;
  window.visible = false;
  show_main_window(app);
  EXPECT_FALSE(window.minimized);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.focused);
}

TEST_F(LifecycleTest, WithoutAMainWindowNothingHappens) {
  platform::WindowConfig config;
  config.label = "other";
  ASSERT_TRUE(fake.windows->create(config, {}));
  show_main_window(app);
  // main() on the fake returns the window labelled "other" here, so this checks that it was left
  // untouched.
  EXPECT_TRUE(fake.windows->main()->calls.empty());
}

}  // namespace
}  // namespace zelk

namespace zelk {
namespace {

// A quit lets the page go before the loop ends, and is bounded in time.
class QuitTest : public LifecycleTest {
 protected:
  // With hold_leaving set, the fake keeps the completion callback instead of answering. The test
  // then answers through window.leaving: true for a page that is gone, false for one that stays.
  fakes::FakeWindow& held_window() {
    auto& window = add_main_window();
    window.hold_leaving = true;
    return window;
  }
  // Plays the passing of time by running the delayed tasks. They are moved out first, so a task
  // that posts another does not change the list being walked, and a later call runs just what was
  // posted since. A task whose quit was called off still runs and must do nothing.
  void run_deadline() {
    auto delayed = std::move(fake.shell->delayed);
    for (auto& [delay, task] : delayed) {
      EXPECT_EQ(delay, kQuitPageTime);
      task();
    }
  }
};

TEST_F(QuitTest, ThePageIsLetGoFirstAndTheLoopEndsWhenItIsGone) {
  auto& window = held_window();
  quit_program(app);
  EXPECT_EQ(window.calls, (Calls{"leave page"}));
  EXPECT_EQ(window.leaving_waits.hidden_wait, kPageLeaving.hidden_wait);
  EXPECT_FALSE(fake.shell->exit_code) << "the page has not unloaded yet";

  quit_program(app);  // a second quit while the first is under way
  // Still one "leave page": the second call joined the quit under way.
  EXPECT_EQ(window.calls, (Calls{"leave page"}));

  window.leaving(true);
  EXPECT_EQ(fake.shell->exit_code, 0);
}

// window.leaving is never called, so the exit code can come from nothing but the delayed task.
TEST_F(QuitTest, APageThatNeverFinishesEndsAtTheTimeLimit) {
  held_window();
  quit_program(app);
  run_deadline();
  EXPECT_EQ(fake.shell->exit_code, 0);
}

TEST_F(QuitTest, StayingTakesTheQuitBackAndAnAnsweredQuestionStopsTheClock) {
  auto& window = held_window();
  quit_program(app);
  // The page asks before it is left, the window on screen: the user answers, no clock runs.
  platform::WindowHandlers handlers;
  add_page_lifecycle_handlers(app, handlers);
  const auto answer = handlers.script_dialog(
      {.kind = platform::ScriptDialogKind::BeforeUnload, .message = "", .default_text = "", .window_visible = true, .quitting = true});
  EXPECT_TRUE(answer.ask);
  // The first quit's task runs here, but the question stopped its clock, so it must not end the
  // loop.
  run_deadline();
  EXPECT_FALSE(fake.shell->exit_code);

  window.leaving(false);  // "stay"
  EXPECT_FALSE(fake.shell->exit_code);

  // A later quit starts over; the earlier round's limit is gone with it.
  quit_program(app);
  // A second "leave page" shows that staying cleared the quit in progress; otherwise this call
  // would have been ignored like a repeated one.
  EXPECT_EQ(window.calls, (Calls{"leave page", "leave page"}));
  // The first round's task was taken out by the earlier run_deadline, so this exit comes from the
  // limit the second quit posted.
  run_deadline();
  EXPECT_EQ(fake.shell->exit_code, 0);
}

// The same BeforeUnload request that is asked during a user's quit is refused here. As no question
// is put, nothing stops the clock.
TEST_F(QuitTest, TheSystemsRequestLetsThePageGoButAsksNothingAndKeepsTheLimit) {
  platform::WindowHandlers handlers;
  add_page_lifecycle_handlers(app, handlers);
  const platform::ScriptDialogRequest asks{.kind = platform::ScriptDialogKind::BeforeUnload, .message = "",
                                           .default_text = "", .window_visible = true, .quitting = true};
  auto& window = held_window();
  quit_program_unattended(app);
  EXPECT_EQ(window.calls, (Calls{"leave page"}));
  EXPECT_FALSE(handlers.script_dialog(asks).ask) << "nobody is there to answer";
  // The page's own dialogs are still the page's.
  EXPECT_TRUE(handlers.script_dialog({.kind = platform::ScriptDialogKind::Alert, .message = "x", .default_text = "",
                                      .window_visible = true, .quitting = true})
                  .ask);
  run_deadline();
  EXPECT_EQ(fake.shell->exit_code, 0);
}

// The system's request takes over a quit that waits for the user. It does not leave the page a
// second time, and "stay" then ends the loop at once, without run_deadline, instead of taking the
// quit back.
TEST_F(QuitTest, TheSystemsRequestDuringTheUsersQuestionEndsAtTheLimitAndStayingDoesNotHoldIt) {
  auto& window = held_window();
  platform::WindowHandlers handlers;
  add_page_lifecycle_handlers(app, handlers);
  quit_program(app);
  EXPECT_TRUE(handlers.script_dialog({.kind = platform::ScriptDialogKind::BeforeUnload, .message = "",
                                      .default_text = "", .window_visible = true, .quitting = true})
                  .ask);
  quit_program_unattended(app);
  EXPECT_EQ(window.calls, (Calls{"leave page"})) << "the page is let go once";
  window.leaving(false);  // "stay", answered after the system's request
  EXPECT_EQ(fake.shell->exit_code, 0);
}

TEST_F(QuitTest, TheSystemsRequestDuringTheUsersQuestionEndsAtTheLimit) {
  held_window();
  platform::WindowHandlers handlers;
  add_page_lifecycle_handlers(app, handlers);
  quit_program(app);
  (void)handlers.script_dialog({.kind = platform::ScriptDialogKind::BeforeUnload, .message = "", .default_text = "",
                                .window_visible = true, .quitting = true});
  quit_program_unattended(app);
  run_deadline();  // the user's clock was stopped; the system's runs
  EXPECT_EQ(fake.shell->exit_code, 0);
}

// With no page to wait for, the exit code is set inside the call, before any delayed task runs.
TEST_F(QuitTest, WithoutAMainWindowTheLoopEndsAtOnce) {
  quit_program(app);
  EXPECT_EQ(fake.shell->exit_code, 0);
}

// page_closed compares the closing page with app_url: another host is ignored, while a path below
// the app's address, such as /chat, counts as the app and goes the way of hide_on_close, notice
// included.
TEST_F(QuitTest, WindowCloseFromTheAppPageHidesLikeTheCloseButtonOtherPagesNothing) {
  settings.app_url = "https://app.example";
  auto& window = add_main_window();
  platform::WindowHandlers handlers;
  add_page_lifecycle_handlers(app, handlers);

  handlers.page_closed("https://other.example/");
  EXPECT_TRUE(window.visible);
  handlers.page_closed("https://app.example/chat");
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(fake.notifications->shown.size(), 1u) << "the first hide tells of the tray";
}

}  // namespace
}  // namespace zelk
