// The start-up sequence and the way out, driven through the in-memory platform.
#include <gtest/gtest.h>

#include <future>

#include "src/app/settings.h"
#include "src/launch/command_line.h"
#include "platform/common/instance_message.h"
#include "src/page/microphone_rate.h"
#include "src/page/page_close.h"
#include "src/page/page_events.h"
#include "src/page/page_print.h"
#include "src/program/backend_options.h"
#include "src/program/run.h"
#include "src/window/window_state.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/production_settings.h"

namespace zelk {
namespace {

using fakes::FakePlatform;

// Drives run(), the program's whole course from start to exit, against in-memory fakes and checks
// what they recorded. A test arranges the fakes' answers or failures first, because run() reads
// them as it goes, and puts its mid-run steps into the shell's while_running callback, which acts
// while the started program is up and in many tests ends it with exit(0). What follows run() looks
// at the exit code, the captured streams and the files map, where the window state is kept under
// the path below.
const std::filesystem::path kStateFile = "/home/user/.config/com.pomet.desktop/.window-state.json";

TEST(Run, FirstCopyBuildsSetsUpAndWritesTheWindowStateAtExit) {
  FakePlatform fp{FakePlatform::Desktop::AtInit};
  std::vector<std::string> log;
  fp.shell->log = &log;
  // Writes into the same log as the shell, so one list shows the order across both fakes.
  fp.windows->prepare = [&](fakes::FakeWindow&) { log.push_back("window"); };
  fp.shell->while_running = [&] { fp.shell->exit(0); };

  const int code = run(fp.platform, {"/usr/bin/zelk-desktop", "x"});

  EXPECT_EQ(code, 0);
  // The whole list is compared, so the order is fixed: toolkit first, then the identity, then the
  // window. An extra or repeated step fails here too.
  EXPECT_EQ(log, (std::vector<std::string>{"shell.init", "identity", "window"}));
  EXPECT_EQ(fp.shell->identity, "com.pomet.desktop");
  ASSERT_NE(fp.windows->main(), nullptr);
  const auto& config = fp.windows->main()->config;
  EXPECT_EQ(config.label, "main");
  EXPECT_EQ(config.url, settings().app_url);
  EXPECT_TRUE(config.visible);
  // Only the end of the agent is compared; what stands in front of it may vary.
  EXPECT_TRUE(config.user_agent.ends_with(" ZELKDesktop/0.2.3 (linux)")) << config.user_agent;
  // No record yet: the window was recorded and shown; the file is written at exit.
  EXPECT_TRUE(fp.windows->main()->visible);
  // Must come before the lookup below: indexing the map with a missing path would add an empty
  // entry instead of reporting that nothing was written.
  ASSERT_TRUE(fp.files->files.contains(kStateFile));
  EXPECT_TRUE(parse_window_state(fp.files->files[kStateFile])->contains("main"));
  EXPECT_TRUE(fp.single_instance->released);
  // Launch at sign-in registers the program with the one switch; the click listener and the
  // tray are in place.
  ASSERT_TRUE(fp.launch_at_login->configured);
  EXPECT_EQ(fp.launch_at_login->configured->app_name, "ZELK");
  EXPECT_EQ(fp.launch_at_login->configured->args, (std::vector<std::string>{"--minimized"}));
  EXPECT_TRUE(fp.notifications->listener);
  ASSERT_NE(fp.tray->icon(), nullptr);
  EXPECT_EQ(fp.tray->icon()->id(), "main");
}

// Runs the start twice, once for each answer of the engine. The answer is set before run() because
// the scripts are already part of the configuration the window is created with.
TEST(Run, TheAppPageAsksForAMicrophoneRateOnlyWhereTheEngineNeedsOne) {
  for (const bool needed : {true, false}) {
    FakePlatform fp{FakePlatform::Desktop::AtInit};
    fp.windows->runtime_info.microphone_needs_sample_rate = needed;
    fp.shell->while_running = [&] { fp.shell->exit(0); };
    ASSERT_EQ(run(fp.platform, {"/usr/bin/zelk-desktop"}), 0);
    ASSERT_NE(fp.windows->main(), nullptr);
    // The print events' script and the script that keeps other pages from closing the window
    // are every page's.
    auto expected = std::vector<std::string>{print_events_script()};
    // The list's order counts. Where a rate is needed it is print, microphone, close; otherwise
    // just print and close.
    if (needed) expected.push_back(microphone_rate_script(settings()));
    expected.push_back(page_close_script(settings()));
    EXPECT_EQ(fp.windows->main()->config.top_frame_scripts, expected) << needed;
  }
}

TEST(Run, QuitFromTheTrayEndsWithZeroAndRecordsTheHiddenWindow) {
  FakePlatform fp{FakePlatform::Desktop::AtInit};
  fp.shell->while_running = [&] {
    // A failed ASSERT_ leaves only this lambda, not the test: run() carries on and the checks
    // after it are still made.
    ASSERT_TRUE(fp.windows->main()->hide());
    fp.tray->icon()->config.on_menu("quit");
  };
  EXPECT_EQ(run(fp.platform, {"zelk-desktop"}), 0);
  // The window was hidden before the quit, so the record written on the way out must say so, and
  // the next start can follow it.
  EXPECT_FALSE(parse_window_state(fp.files->files[kStateFile])->at("main").visible);
}

// The setup program's request ends the program as the tray's quit item does; nothing near it
// (data with the kind, another kind, a hand-over naming a quit) ends it or changes what it did.
TEST(Run, OnlyTheSetupProgramsQuitRequestEndsTheProgramAsTheTrayDoes) {
  // quits tells whether the message alone must have asked for the end with status 0; shows tells
  // whether the hidden window must be visible again afterwards. No row expects both.
  struct Case {
    const char* name;
    platform::IncomingMessage message;
    bool quits;
    bool shows;
  };
  const std::vector<Case> cases = {
      {"quit request", {platform::kQuitRequestKind, ""}, true, false},
      {"quit kind with data", {platform::kQuitRequestKind, "x"}, false, false},
      {"unknown kind", {platform::kQuitRequestKind + 1, ""}, false, false},
      {"hand-over naming a quit",
       {platform::kInstanceMessageKind, platform::encode_instance_message("/tmp", {"zelk-desktop", "--quit"})},
       false, true},
  };
  for (const auto& c : cases) {
    FakePlatform fp{FakePlatform::Desktop::AtInit};
    // Read directly after the message is delivered, so it holds the listener's own effect and
    // nothing that happens during the way out.
    bool shown = false;
    fp.shell->while_running = [&] {
      ASSERT_TRUE(fp.windows->main()->hide());
      fp.single_instance->listener(c.message);
      shown = fp.windows->main()->visible;
      // The check has to be made here, inside the loop. run() returns 0 for all the rows, so its
      // result can't tell a quit from a message that was ignored; an exit code that is still empty
      // can.
      EXPECT_EQ(fp.shell->exit_code, c.quits ? std::optional<int>(0) : std::nullopt) << c.name;
    };
    EXPECT_EQ(run(fp.platform, {"zelk-desktop"}), 0) << c.name;
    EXPECT_EQ(shown, c.shows) << c.name;
    // Written at exit: the hidden window stays hidden at the next start.
    ASSERT_TRUE(fp.files->files.contains(kStateFile)) << c.name;
    // The saved record follows what the message did: visible after the hand-over, hidden after the
    // other three.
    EXPECT_EQ(parse_window_state(fp.files->files[kStateFile])->at("main").visible, c.shows) << c.name;
    EXPECT_TRUE(fp.single_instance->released) << c.name;
  }
}

TEST(Run, TheWindowsChangesAreWrittenAMomentLaterAndWhenTheDisplayGoes) {
  FakePlatform fp{FakePlatform::Desktop::AtInit};
  fp.shell->while_running = [&] {
    fakes::FakeWindow& window = *fp.windows->main();
    // Drops what start-up itself had queued, so the single entry counted below belongs to the
    // move.
    fp.shell->delayed.clear();
    window.position = {600, 250};
    // The test changes the position and then reports the move itself, as the real window would
    // through this handler.
    window.handlers.moved(window.position);
    // Stops here on an empty list, since back() on one is undefined.
    ASSERT_EQ(fp.shell->delayed.size(), 1u);
    EXPECT_EQ(fp.shell->delayed.back().first, kWindowStateWriteDelay);
    // Emptied after the move and before the delayed job, so the record read below can only come
    // from that job. Running it by hand also spares the test the real wait.
    fp.files->files.clear();
    fp.shell->delayed.back().second();
    EXPECT_EQ(parse_window_state(fp.files->files[kStateFile])->at("main").x, 600);

    // Hidden, then the display is gone: what the changes left is written, from nothing the
    // window could still be asked.
    ASSERT_TRUE(window.hide());
    // This position is set without a moved report, while the window is hidden. The record must
    // still hold 600, 250, the last place reported while it was shown, and not 0, 0.
    window.position = {0, 0};
    window.handlers.visibility_changed(false);
    // Makes the window's own queries fail, so the write has to work from what was remembered at
    // earlier changes.
    window.failing = {"is_visible", "outer_position", "inner_size", "is_maximized"};
    fp.files->files.clear();
    ASSERT_TRUE(fp.shell->display_lost);
    fp.shell->display_lost();
    // at() throws if the file has no "main" record, so an empty file can't pass as a good one.
    const auto record = parse_window_state(fp.files->files[kStateFile])->at("main");
    EXPECT_EQ((std::vector<int>{record.x, record.y}), (std::vector<int>{600, 250}));
    EXPECT_FALSE(record.visible);
    fp.shell->exit(0);
  };
  EXPECT_EQ(run(fp.platform, {"zelk-desktop"}), 0);
}

// Follows one click from the notification listener to the page: the window becomes visible and
// exactly one script carries the address to it.
TEST(Run, AClickOnANotificationBringsTheHiddenWindowBackWithItsPage) {
  FakePlatform fp{FakePlatform::Desktop::AtInit};
  fp.shell->while_running = [&] {
    auto* window = fp.windows->main();
    ASSERT_TRUE(window->hide());
    // The extra's value is JSON text with its own quotes. They arrive unchanged in the script,
    // which ends in ("/chat/42").
    fp.notifications->listener({.action = "tap", .extra = std::map<std::string, std::string>{{"url", "\"/chat/42\""}}});
    // Runs the work queued on the shell before the checks, so effects that are posted and not
    // immediate are counted as well.
    fp.shell->drain();
    EXPECT_TRUE(window->visible);
    ASSERT_EQ(window->scripts.size(), 1u);
    EXPECT_TRUE(window->scripts[0].ends_with("(\"/chat/42\")"));
    fp.shell->exit(0);
  };
  EXPECT_EQ(run(fp.platform, {"zelk-desktop"}), 0);
}

// The failing side of the self-check: status 1, nothing on standard output and the reason on
// standard error. The table in the next test holds the side that succeeds, which prints the
// version.
TEST(Run, ASelfCheckWhoseModulesDoNotLoadFailsWithoutTheInstanceOrTheToolkit) {
  FakePlatform fp{FakePlatform::Desktop::AtInit};
  std::vector<std::string> log;
  fp.shell->log = &log;
  fp.self_update->modules_result = platform::fail("cannot load zelk-desktop-ui.so");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(fp.platform, {"zelk-desktop", "--self-check"}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot load zelk-desktop-ui.so"), std::string::npos);
  EXPECT_TRUE(log.empty());
  // No value here means that the command line was not even offered to a running copy.
  EXPECT_FALSE(fp.single_instance->sent);
}

// Each row gives a command line and the exact standard output expected. An empty output marks a
// row that must start normally, and the checks at the end of the loop turn round on that.
TEST(Run, VersionAndHelpAreAnsweredAtOnceWithoutTheInstanceOrTheToolkit) {
  struct Case {
    std::vector<std::string> args;
    std::string output;  // empty: the program starts
  };
  const std::string version = "zelk-desktop 0.2.3\n";
  const std::string help = help_text("zelk-desktop");
  const std::vector<Case> cases = {
      {{"/usr/bin/zelk-desktop", "--version"}, version},
      {{"zelk-desktop", "--minimized", "--version"}, version},
      {{"zelk-desktop", "--help"}, help},
      {{"zelk-desktop", "--help", "--version"}, help},  // the first one found
      {{"zelk-desktop", "--version", "--help"}, version},
      {{"--version"}, ""},  // the program path is not a switch
      {{"zelk-desktop", "--Version"}, ""},
      {{"zelk-desktop", "--version=1"}, ""},
      {{"zelk-desktop", "-h"}, ""},  // unknown arguments are ignored
      {{"zelk-desktop", "--self-check"}, version},  // the modules load (the fake's do)
      {{"zelk-desktop", "--self-check", "--help"}, version},
  };
  for (const auto& c : cases) {
    FakePlatform fp{FakePlatform::Desktop::AtInit};
    std::vector<std::string> log;
    fp.shell->log = &log;
    // Needed for the rows that do start, which would otherwise have no request to end; rows
    // answered at once never get this far.
    fp.shell->while_running = [&] { fp.shell->exit(0); };
    testing::internal::CaptureStdout();
    const int code = run(fp.platform, c.args);
    // The capture ends before the checks, because the test library prints its failures to standard
    // output and they would be swallowed.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string shown = testing::PrintToString(c.args);
    EXPECT_EQ(code, 0) << shown;
    EXPECT_EQ(out, c.output) << shown;
    if (c.output.empty()) {
      // An entry in the log shows that the toolkit was reached, so the argument did not cut the
      // start short.
      EXPECT_FALSE(log.empty()) << shown;
    } else {
      EXPECT_TRUE(log.empty()) << shown;  // no toolkit, no identity, no window
      EXPECT_FALSE(fp.single_instance->sent) << shown;
      EXPECT_FALSE(fp.platform.windows) << shown;  // no desktop facility made
    }
  }
  // The table compares the output with help_text() itself and would accept any wording, so the
  // content is checked separately here.
  EXPECT_NE(help.find("--minimized"), std::string::npos);
  EXPECT_NE(help.find("--self-check"), std::string::npos);
  EXPECT_TRUE(help.starts_with("사용법: zelk-desktop [--minimized]\n"));
}

// Checks the hand-over from the sending side: the bytes offered to a running copy must decode to
// the full argument list, program path included, along with a working folder.
TEST(Run, HandsTheCommandLineOverWithTheFixedRetryPolicy) {
  FakePlatform fp{FakePlatform::Desktop::AtInit};
  fp.shell->while_running = [&] { fp.shell->exit(0); };
  run(fp.platform, {"/usr/bin/zelk-desktop", "--minimized"});
  ASSERT_TRUE(fp.single_instance->sent);
  auto message = platform::decode_instance_message(platform::kInstanceMessageKind, *fp.single_instance->sent);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->args, (std::vector<std::string>{"/usr/bin/zelk-desktop", "--minimized"}));
  EXPECT_FALSE(message->cwd.empty());
  // 40 attempts with a 25 ms delay come to about 1000 ms of pauses, while a send has its own limit
  // of 10000 ms.
  EXPECT_EQ(fp.single_instance->policy.attempts, 40);
  EXPECT_EQ(fp.single_instance->policy.retry_delay, std::chrono::milliseconds(25));
  EXPECT_EQ(fp.single_instance->policy.send_timeout, std::chrono::milliseconds(10000));
}

TEST(Run, SecondCopyEndsWithZeroBeforeTheToolkitOrAnyWindow) {
  FakePlatform fp{FakePlatform::Desktop::AtInit};
  std::vector<std::string> log;
  fp.shell->log = &log;
  // Makes the fake answer that another copy already runs; everything after that answer must be
  // skipped, and the status is still 0.
  fp.single_instance->answer = platform::InstanceRole::Second;
  EXPECT_EQ(run(fp.platform, {"zelk-desktop", "--minimized"}), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(fp.shell->ran);
  EXPECT_EQ(fp.windows->main(), nullptr);
  // The second copy writes no window state, so it can't replace the record that the running copy
  // keeps.
  EXPECT_TRUE(fp.files->files.empty());
  // The desktop facilities were never made, so nothing was asked of them.
  const auto& p = fp.platform;
  EXPECT_TRUE(!p.windows && !p.opener && !p.notifications && !p.tray && !p.global_shortcuts && !p.dialogs &&
              !p.launcher_count);
  EXPECT_FALSE(fp.global_shortcuts->handler);
}

TEST(Run, AMessageFromASecondCopyBringsTheHiddenWindowBack) {
  FakePlatform fp{FakePlatform::Desktop::AtInit};
  fp.shell->while_running = [&] {
    auto* window = fp.windows->main();
    ASSERT_TRUE(window->hide());
    // Hidden and minimized at once, so that bringing the window back has to undo both and also
    // give it the focus.
    ASSERT_TRUE(window->minimize());
    // The message carries --minimized, yet the window must still appear: the switch does not hold
    // for a copy that is already running.
    fp.single_instance->listener({.kind = platform::kInstanceMessageKind,
                                  .bytes = platform::encode_instance_message("/tmp", {"zelk-desktop", "--minimized"})});
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(window->minimized);
    EXPECT_TRUE(window->focused);
    fp.shell->exit(0);
  };
  EXPECT_EQ(run(fp.platform, {"zelk-desktop"}), 0);
}

// The pieces start-up puts together for the voice hotkeys: the registry, the command, the
// facility's handler and the release at every page load.
TEST(Run, VoiceHotkeysReachThePageUntilItLoadsAgain) {
  FakePlatform fp{FakePlatform::Desktop::AtInit};
  fp.shell->while_running = [&] {
    auto* window = fp.windows->main();
    std::promise<platform::Result<std::string>> answer;
    window->handlers.command({"voice_hotkeys", R"({"ptt":"Ctrl+Shift+KeyP"})",
                              [&](platform::Result<std::string> r) { answer.set_value(std::move(r)); }});
    // Waits for the reply. A failed result turns into "error", which can't match. Only ptt was
    // asked for, so mute is answered with "off".
    EXPECT_EQ(answer.get_future().get().value_or("error"), R"({"ptt":"ok","mute":"off"})");
    fp.global_shortcuts->report("Ctrl+Shift+KeyP", platform::ShortcutState::Pressed);
    EXPECT_EQ(window->scripts, std::vector<std::string>{hotkey_script("ptt", true)});

    // A new page load drops the registrations. The release reported afterwards must add no script,
    // so the count stays at the one from the press.
    window->handlers.page_load_started();
    EXPECT_TRUE(fp.global_shortcuts->registered.empty());
    fp.global_shortcuts->report("Ctrl+Shift+KeyP", platform::ShortcutState::Released);
    EXPECT_EQ(window->scripts.size(), 1u);
    fp.shell->exit(0);
  };
  EXPECT_EQ(run(fp.platform, {"zelk-desktop"}), 0);
}

TEST(Run, StartFailuresEndWithTheKoreanTextAndNonZeroStatus) {
  // arrange breaks one step of the start on a fresh platform; error is the bare reason, which must
  // end both the line on standard error and the text of the box.
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"toolkit", [](FakePlatform& fp) { fp.shell->init_result = platform::fail("cannot open display"); },
       "cannot open display"},
      {"instance", [](FakePlatform& fp) { fp.single_instance->answer = platform::fail("lock refused"); },
       "lock refused"},
      {"window", [](FakePlatform& fp) { fp.windows->create_error = "no webview"; }, "no webview"},
      {"tray", [](FakePlatform& fp) { fp.tray->create_error = "no tray icon"; }, "no tray icon"},
  };
  // The window's missing runtime, from setup, keeps its kind to the box.
  {
    FakePlatform fp{FakePlatform::Desktop::AtInit};
    fp.windows->create_error = platform::Error(platform::ErrorKind::MissingRuntime, "no runtime");
    // This list is not part of the FakePlatform object and outlives it, so it is cleared before
    // each start whose boxes are counted.
    fakes::shown_start_failures().clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(fp.platform, {"zelk-desktop"}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ZELK 를 시작하지 못했어요: no runtime\n");
    ASSERT_EQ(fakes::shown_start_failures().size(), 1u);
    // The error's kind is what matters: standard error gets just the reason, while the box for a
    // missing runtime also holds the download link.
    EXPECT_NE(fakes::shown_start_failures()[0].text.find("https://go.microsoft.com/fwlink/p/?LinkId=2124703"),
              std::string::npos);
  }
  for (const auto& c : cases) {
    FakePlatform fp{FakePlatform::Desktop::AtInit};
    c.arrange(fp);
    // A recognisable content put there beforehand; any write during the failed start would change
    // it.
    fp.files->files[kStateFile] = "{}";
    fakes::shown_start_failures().clear();
    testing::internal::CaptureStderr();
    const int code = run(fp.platform, {"zelk-desktop"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(code, 0) << c.name;
    EXPECT_EQ(err, "ZELK 를 시작하지 못했어요: " + c.error + "\n") << c.name;
    // And once to the user, who started it from the desktop.
    ASSERT_EQ(fakes::shown_start_failures().size(), 1u) << c.name;
    EXPECT_EQ(fakes::shown_start_failures()[0].title, "ZELK") << c.name;
    // For "lock refused" the box ends in a blank line and then "lock refused", whatever
    // introduction comes first.
    EXPECT_TRUE(fakes::shown_start_failures()[0].text.ends_with("\n\n" + c.error)) << c.name;
    // A failed start does not touch the user's saved window state.
    EXPECT_EQ(fp.files->files[kStateFile], "{}") << c.name;
  }
}

TEST(Run, AWebviewLostForGoodAfterTheStartEndsTheWayAFailedStartDoes) {
  FakePlatform fp{FakePlatform::Desktop::AtInit};
  fp.shell->while_running = [&] {
    auto& handlers = fp.windows->main()->handlers;
    ASSERT_TRUE(handlers.webview_failed);
    // The first report decides both the status and the text; the one after it must leave no trace
    // on standard error.
    handlers.webview_failed(platform::Error("the WebView2 runtime kept ending"));
    // A second report while the loop winds down does not change what is told.
    handlers.webview_failed(platform::Error("the WebView2 controller could not be made"));
  };
  testing::internal::CaptureStderr();
  const int code = run(fp.platform, {"zelk-desktop"});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  // The loop was ended with 1 and run() passed the same status on.
  EXPECT_EQ(fp.shell->exit_code, 1);
  EXPECT_EQ(err, "ZELK 를 시작하지 못했어요: the WebView2 runtime kept ending\n");
}

TEST(BackendOptions, TheEnginesDeveloperToolsOnlyInTestBuilds) {
  Settings release = production_settings();
  // Set explicitly, so the outcome does not hang on what production_settings() holds. The second
  // object is a copy that differs in this one flag, which shows that the flag alone decides.
  release.test_build = false;
  EXPECT_FALSE(backend_options(release).developer_tools);
  Settings test = release;
  test.test_build = true;
  EXPECT_TRUE(backend_options(test).developer_tools);
}

TEST(Run, MinimizedStartWithAHiddenRecordStaysHidden) {
  FakePlatform fp{FakePlatform::Desktop::AtInit};
  SavedWindowState hidden;
  hidden.width = 500;
  hidden.height = 900;
  hidden.x = 10;
  hidden.y = 20;
  hidden.visible = false;
  // Stored before run(), since the record is read during the start.
  fp.files->files[kStateFile] = format_window_state({{"main", hidden}});
  fp.shell->while_running = [&] {
    EXPECT_FALSE(fp.windows->main()->visible);
    fp.shell->exit(0);
  };
  EXPECT_EQ(run(fp.platform, {"zelk-desktop", "--minimized"}), 0);
  // The start and the exit together must not turn the hidden record into a visible one.
  EXPECT_FALSE(parse_window_state(fp.files->files[kStateFile])->at("main").visible);
}

}  // namespace
}  // namespace zelk
