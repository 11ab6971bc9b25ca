// The error page's causes, the retry schedule, the limit on reloads after the web process
// ended, and the recovery of the main window's page driven through a fake window and timers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/app/app.h"
#include "src/program/program_state.h"
#include "src/page/embedded_files.h"
#include "src/page/page_recovery.h"
#include "src/app/texts.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/production_settings.h"

namespace zelk {
namespace {

using platform::LoadFailureKind;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(LoadFailures, OnlyTheAppPagesOwnFailuresGetTheErrorPage) {
  const auto s = production_settings();
  struct Case {
    const char* url;
    LoadFailureKind kind;
    bool network;
    std::optional<PageTrouble> expected;
  };
  const std::vector<Case> cases = {
      {"https://app.zelk.kr/", LoadFailureKind::NameNotResolved, false, PageTrouble::NoNetwork},
      {"https://app.zelk.kr/", LoadFailureKind::NameNotResolved, true, PageTrouble::Unreachable},
      {"https://app.zelk.kr/chat/7", LoadFailureKind::ConnectionRefused, true, PageTrouble::Unreachable},
      {"https://app.zelk.kr/", LoadFailureKind::ConnectionRefused, false, PageTrouble::NoNetwork},
      {"https://app.zelk.kr/", LoadFailureKind::ConnectionReset, true, PageTrouble::Unreachable},
      {"https://app.zelk.kr/", LoadFailureKind::TimedOut, true, PageTrouble::Unreachable},
      {"https://app.zelk.kr/", LoadFailureKind::Network, true, PageTrouble::Unreachable},
      {"https://app.zelk.kr/", LoadFailureKind::Other, true, PageTrouble::Unreachable},
      // A refused certificate is never anything else, network or not.
      {"https://app.zelk.kr/", LoadFailureKind::Tls, true, PageTrouble::Insecure},
      {"https://app.zelk.kr/", LoadFailureKind::Tls, false, PageTrouble::Insecure},
      // Loads replaced or stopped on purpose are no failures of the page.
      {"https://app.zelk.kr/", LoadFailureKind::Cancelled, true, std::nullopt},
      {"https://app.zelk.kr/", LoadFailureKind::Interrupted, false, std::nullopt},
      // Other origins keep the engine's handling.
      {"https://accounts.google.com/signin", LoadFailureKind::ConnectionRefused, true, std::nullopt},
      {"https://api.zelk.kr/", LoadFailureKind::Tls, true, std::nullopt},
      {"http://app.zelk.kr/", LoadFailureKind::ConnectionRefused, true, std::nullopt},
      {"https://app.zelk.kr:8443/", LoadFailureKind::ConnectionRefused, true, std::nullopt},
      {"zelk://localhost/error.html", LoadFailureKind::Other, true, std::nullopt},
      {"not an address", LoadFailureKind::Network, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " kind " + std::to_string(static_cast<int>(c.kind)));
    EXPECT_EQ(classify_load_failure({.url = c.url, .kind = c.kind}, c.network, s), c.expected);
  }
}

TEST(RetrySchedule, DoublesFromOneSecondToAMinuteAndStartsOverAfterReset) {
  RetrySchedule schedule;
  std::vector<long> delays;
  for (int i = 0; i < 9; ++i) delays.push_back(static_cast<long>(schedule.next().count()));
  EXPECT_EQ(delays, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  schedule.reset();
  EXPECT_EQ(schedule.next(), milliseconds(1000));
}

TEST(CrashReloadLimit, ThreeInAnyMinute) {
  CrashReloadLimit limit;
  const auto t0 = CrashReloadLimit::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(limit.admit(t0));
  EXPECT_TRUE(limit.admit(t0 + seconds(10)));
  EXPECT_TRUE(limit.admit(t0 + seconds(20)));
  EXPECT_FALSE(limit.admit(t0 + seconds(59)));
  EXPECT_FALSE(limit.admit(t0 + seconds(59))) << "a refused one is not counted, nor does it free a slot";
  EXPECT_TRUE(limit.admit(t0 + seconds(60))) << "the first has aged out";
  EXPECT_FALSE(limit.admit(t0 + seconds(65)));
  EXPECT_TRUE(limit.admit(t0 + seconds(80)));
}

TEST(EngineFailures, OnlyTheTopDocumentsProcessReloadsAndOnlyTheEngineRemakesTheWebview) {
  using platform::EngineProcess;
  struct Case {
    EngineProcess process;
    bool unresponsive;
    EngineFailureAction expected;
  };
  const Case cases[] = {
      {EngineProcess::PageRenderer, false, EngineFailureAction::ReloadPage},
      {EngineProcess::PageRenderer, true, EngineFailureAction::ReloadPage},
      {EngineProcess::Browser, false, EngineFailureAction::RemakeWebview},
      // The engine makes these again by itself; the page and its calls go on.
      {EngineProcess::FrameRenderer, false, EngineFailureAction::None},
      {EngineProcess::Gpu, false, EngineFailureAction::None},
      {EngineProcess::Utility, false, EngineFailureAction::None},
      {EngineProcess::SandboxHelper, false, EngineFailureAction::None},
      {EngineProcess::Plugin, false, EngineFailureAction::None},
      {EngineProcess::Unknown, false, EngineFailureAction::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.process));
    EXPECT_EQ(engine_failure_action({.process = c.process, .unresponsive = c.unresponsive}), c.expected);
  }
}

TEST(ErrorPage, AddressCarriesCauseNextTryAndTarget) {
  const auto s = production_settings();
  EXPECT_EQ(error_page_url(s, PageTrouble::NoNetwork, seconds(4), "https://app.zelk.kr/chat/7?a=1&b=%20"),
            "zelk://localhost/error.html?cause=offline&next=4&to=https%3A%2F%2Fapp.zelk.kr%2Fchat%2F7%3Fa%3D1%26b%3D%2520");
  EXPECT_EQ(error_page_url(s, PageTrouble::Stopped, std::nullopt, "https://app.zelk.kr/"),
            "zelk://localhost/error.html?cause=stopped&to=https%3A%2F%2Fapp.zelk.kr%2F");
  EXPECT_TRUE(is_error_page(error_page_url(s, PageTrouble::Insecure, seconds(1), "x"), s));
  EXPECT_FALSE(is_error_page("zelk://localhost/index.html", s));
  EXPECT_FALSE(is_error_page("https://app.zelk.kr/error.html", s));
}

TEST(ErrorPage, DocumentGetsTheProgramsTextsAndTheAppOrigin) {
  auto s = production_settings();
  s.app_url = "https://127.0.0.1:47443";
  const std::string page = error_page_document(
      "<h1>{{TITLE}}</h1><p data-a=\"{{CAUSE_OFFLINE}}\" data-b=\"{{CAUSE_INSECURE}}\">{{CAUSE_UNREACHABLE}}</p>"
      "<b>{{RETRY}}</b><i>{{CAUSE_STOPPED}}{{NEXT_BEFORE}}{{NEXT_AFTER}}{{TRYING}}</i>"
      "<script>var o='{{APP_ORIGIN}}';</script>",
      s);
  EXPECT_EQ(page.find("{{"), std::string::npos) << page;
  for (auto text : {texts::kErrorPageTitle, texts::kErrorNoNetwork, texts::kErrorInsecure, texts::kErrorUnreachable,
                    texts::kErrorRetry, texts::kErrorStopped, texts::kErrorTrying})
    EXPECT_NE(page.find(text), std::string::npos) << text;
  EXPECT_NE(page.find("var o='https://127.0.0.1:47443';"), std::string::npos) << page;
  EXPECT_EQ(texts::kErrorRetry, "다시 시도");
}

TEST(ErrorPage, TheEmbeddedPageIsComplete) {
  auto page = embedded_file(kErrorPagePath);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->find("{{"), std::string::npos);
  EXPECT_NE(page->find(texts::kErrorRetry), std::string::npos);
  EXPECT_NE(page->find("src=\"/icon.png\""), std::string::npos);
  auto icon = embedded_file("/icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->substr(1, 3), "PNG");
  EXPECT_FALSE(embedded_file("/other.html"));
}

class PageRecoveryTest : public ::testing::Test {
 protected:
  PageRecoveryTest() {
    settings = production_settings();
    platform::WindowConfig config;
    config.label = "main";
    config.url = settings.app_url;
    window = static_cast<fakes::FakeWindow*>(*fake.windows->create(config, {}));
  }

  // The delays of the timers asked for since the last call, and runs the last one's task.
  std::vector<long> timers() {
    std::vector<long> delays;
    for (auto& [delay, task] : fake.shell->delayed) delays.push_back(static_cast<long>(delay.count()));
    return delays;
  }
  void fire_timers() {
    auto delayed = std::move(fake.shell->delayed);
    fake.shell->delayed.clear();
    for (auto& [delay, task] : delayed) task();
  }
  std::string last_load() const {
    for (auto it = window->calls.rbegin(); it != window->calls.rend(); ++it)
      if (it->rfind("load_url ", 0) == 0) return it->substr(9);
    return "";
  }
  bool fail(const std::string& url, LoadFailureKind kind = LoadFailureKind::ConnectionRefused) {
    return app.page_recovery().load_failed({.url = url, .kind = kind});
  }

  fakes::FakePlatform fake;
  Settings settings;
  ProgramState program{fake.platform, settings};
  App& app = program.app();
  fakes::FakeWindow* window = nullptr;
};

TEST_F(PageRecoveryTest, TriesAgainWithBackOffUntilThePageLoadsThenStartsOver) {
  auto& recovery = app.page_recovery();
  const std::string page = "https://app.zelk.kr/chat/7";
  ASSERT_TRUE(fail(page));
  EXPECT_EQ(last_load(), error_page_url(settings, PageTrouble::Unreachable, seconds(1), page));
  EXPECT_TRUE(recovery.error_page_shown());
  recovery.committed(last_load());  // the error page itself is on screen
  EXPECT_TRUE(recovery.error_page_shown());

  std::vector<long> delays;
  for (int i = 0; i < 5; ++i) {
    auto asked = timers();
    ASSERT_EQ(asked.size(), 1u);
    delays.push_back(asked[0]);
    fire_timers();
    EXPECT_EQ(last_load(), page) << "the failed page itself is tried";
    ASSERT_TRUE(fail(page));
  }
  EXPECT_EQ(delays, (std::vector<long>{1000, 2000, 4000, 8000, 16000}));
  EXPECT_EQ(last_load(), error_page_url(settings, PageTrouble::Unreachable, seconds(32), page));

  // It loads: no more tries, and the next failure starts from one second again.
  fire_timers();
  recovery.committed(page);
  EXPECT_FALSE(recovery.error_page_shown());
  ASSERT_TRUE(fail(page));
  EXPECT_EQ(timers(), (std::vector<long>{1000}));
}

TEST_F(PageRecoveryTest, ATimerOfAnEarlierTryDoesNothing) {
  ASSERT_TRUE(fail(settings.app_url));
  auto stale = std::move(fake.shell->delayed);
  fake.shell->delayed.clear();
  app.page_recovery().committed("https://app.zelk.kr/");
  window->calls.clear();
  for (auto& [delay, task] : stale) task();
  EXPECT_TRUE(window->calls.empty());
}

TEST_F(PageRecoveryTest, TheNetworkComingBackTriesAtOnceAndFromTheStart) {
  auto& recovery = app.page_recovery();
  recovery.network_changed(false);
  ASSERT_TRUE(fail(settings.app_url, LoadFailureKind::NameNotResolved));
  EXPECT_EQ(last_load(), error_page_url(settings, PageTrouble::NoNetwork, seconds(1), settings.app_url));
  fire_timers();
  ASSERT_TRUE(fail(settings.app_url, LoadFailureKind::NameNotResolved));
  auto pending = std::move(fake.shell->delayed);  // the 2 s try
  fake.shell->delayed.clear();

  window->calls.clear();
  recovery.network_changed(false);
  EXPECT_TRUE(window->calls.empty()) << "going away tries nothing";
  recovery.network_changed(true);
  EXPECT_EQ(window->calls, (std::vector<std::string>{"load_url " + settings.app_url}));
  for (auto& [delay, task] : pending) task();
  EXPECT_EQ(window->calls.size(), 1u) << "the timer of before is void";
  // The network is up but the name still does not resolve: from one second again.
  ASSERT_TRUE(fail(settings.app_url, LoadFailureKind::NameNotResolved));
  EXPECT_EQ(timers(), (std::vector<long>{1000}));
  EXPECT_EQ(last_load(), error_page_url(settings, PageTrouble::Unreachable, seconds(1), settings.app_url));

  // Without the error page, the network says nothing to the page.
  recovery.committed(settings.app_url);
  window->calls.clear();
  recovery.network_changed(true);
  EXPECT_TRUE(window->calls.empty());
}

TEST_F(PageRecoveryTest, OtherFailuresAreLeftAlone) {
  EXPECT_FALSE(fail("https://accounts.google.com/"));
  EXPECT_FALSE(fail(settings.app_url, LoadFailureKind::Cancelled));
  EXPECT_TRUE(window->calls.empty());
  EXPECT_TRUE(fake.shell->delayed.empty());
  EXPECT_FALSE(app.page_recovery().retry_on_request()) << "a reload key reloads as usual";
}

TEST_F(PageRecoveryTest, AWebProcessThatEndsIsReplacedThreeTimesAMinuteThenTheUserDecides) {
  auto& recovery = app.page_recovery();
  recovery.committed("https://app.zelk.kr/chat/7");
  for (int i = 0; i < 3; ++i) {
    window->calls.clear();
    recovery.web_process_ended();
    EXPECT_EQ(window->calls, (std::vector<std::string>{"load_url https://app.zelk.kr/chat/7"}));
  }
  recovery.web_process_ended();
  EXPECT_EQ(last_load(), error_page_url(settings, PageTrouble::Stopped, std::nullopt, "https://app.zelk.kr/chat/7"));
  EXPECT_TRUE(fake.shell->delayed.empty()) << "no automatic try";
  // The error page's own process ends: the error page comes back in a new one, later each
  // time, and never the app page by itself.
  const std::string stopped = error_page_url(settings, PageTrouble::Stopped, std::nullopt, "https://app.zelk.kr/chat/7");
  std::vector<long> delays;
  for (int i = 0; i < 3; ++i) {
    window->calls.clear();
    recovery.web_process_ended();
    EXPECT_TRUE(window->calls.empty());
    auto asked = timers();
    ASSERT_EQ(asked.size(), 1u);
    delays.push_back(asked[0]);
    fire_timers();
    EXPECT_EQ(window->calls, (std::vector<std::string>{"load_url " + stopped}));
    EXPECT_TRUE(fake.shell->delayed.empty()) << "still no automatic try";
  }
  EXPECT_EQ(delays, (std::vector<long>{1000, 2000, 4000}));

  // The button (or F5): the app page is tried; a bringing-back that was due does nothing then.
  recovery.web_process_ended();
  EXPECT_TRUE(recovery.retry_on_request());
  EXPECT_EQ(last_load(), "https://app.zelk.kr/chat/7");
  window->calls.clear();
  fire_timers();
  EXPECT_TRUE(window->calls.empty());
  // A page on screen starts the bringing-back's delays over.
  recovery.committed("https://app.zelk.kr/chat/7");
  recovery.web_process_ended();  // the minute's three reloads are spent
  EXPECT_EQ(last_load(), stopped);
  recovery.web_process_ended();
  EXPECT_EQ(timers(), (std::vector<long>{1000}));
}

TEST_F(PageRecoveryTest, EngineFailuresReloadOnlyForThePagesProcessAndRemakeTheWebviewWithinTheLimits) {
  using platform::EngineFailureResponse;
  using platform::EngineProcess;
  auto& recovery = app.page_recovery();
  const std::string page = "https://app.zelk.kr/chat/7";
  recovery.committed(page);

  for (auto process : {EngineProcess::Gpu, EngineProcess::Utility, EngineProcess::FrameRenderer}) {
    EXPECT_EQ(recovery.engine_process_failed({.process = process}), EngineFailureResponse::Unaffected);
  }
  EXPECT_TRUE(window->calls.empty()) << "nothing happens to the page";
  EXPECT_TRUE(fake.shell->delayed.empty());

  // The engine's own end: made again three times in a minute, each time with the page shown.
  for (int i = 0; i < 3; ++i) {
    window->calls.clear();
    EXPECT_EQ(recovery.engine_process_failed({.process = EngineProcess::Browser}), EngineFailureResponse::Remake);
    EXPECT_EQ(window->calls, (std::vector<std::string>{"load_url " + page}));
  }
  window->calls.clear();
  EXPECT_EQ(recovery.engine_process_failed({.process = EngineProcess::Browser}), EngineFailureResponse::GiveUp);
  EXPECT_TRUE(window->calls.empty());
}

TEST_F(PageRecoveryTest, AWebviewMadeAgainAfterThePagesProcessKeptEndingShowsTheErrorPage) {
  using platform::EngineFailureResponse;
  using platform::EngineProcess;
  auto& recovery = app.page_recovery();
  const std::string page = "https://app.zelk.kr/chat/7";
  recovery.committed(page);
  // The page's process ends and hangs: reloaded as after any end, the same three a minute.
  EXPECT_EQ(recovery.engine_process_failed({.process = EngineProcess::PageRenderer}), EngineFailureResponse::PageLost);
  EXPECT_EQ(recovery.engine_process_failed({.process = EngineProcess::PageRenderer, .unresponsive = true}),
            EngineFailureResponse::PageLost);
  EXPECT_EQ(last_load(), page);
  recovery.web_process_ended();
  // The page's reloads are spent: the engine's end still brings a webview back, with the error
  // page in it rather than a page that keeps ending.
  EXPECT_EQ(recovery.engine_process_failed({.process = EngineProcess::Browser}), EngineFailureResponse::Remake);
  EXPECT_EQ(last_load(), error_page_url(settings, PageTrouble::Stopped, std::nullopt, page));
}

TEST_F(PageRecoveryTest, AfterASignInPageEndedTheAppPageComesBack) {
  app.page_recovery().committed("https://accounts.google.com/signin");
  app.page_recovery().web_process_ended();
  EXPECT_EQ(last_load(), settings.app_url);
}

}  // namespace
}  // namespace zelk
