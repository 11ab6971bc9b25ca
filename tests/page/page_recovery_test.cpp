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

// Scheme, host and port must all be the app's: http, the api host and port 8443 each fail on just
// one of them. For the app's own pages the kind of failure and the network state then choose the
// cause, and no value means the failure is left to the engine.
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

// The delay is doubled at each call and held at a minute: after 32 seconds the next would be 64,
// which becomes 60 and stays there. The call that returns a delay also moves the schedule on, so
// asking twice for one failure would skip a step.
TEST(RetrySchedule, DoublesFromOneSecondToAMinuteAndStartsOverAfterReset) {
  RetrySchedule schedule;
  std::vector<long> delays;
  for (int i = 0; i < 9; ++i) delays.push_back(static_cast<long>(schedule.next().count()));
  EXPECT_EQ(delays, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  schedule.reset();
  EXPECT_EQ(schedule.next(), milliseconds(1000));
}

// Not every 5xx counts: 501 and 505 are left to the page, while 429 is taken although it is a 4xx.
// Status 0, with no HTTP answer behind it, is not taken either.
TEST(ServerAnswers, OnlyServerErrorsOfTheAppOriginAreThePrograms) {
  const auto s = production_settings();
  struct Case {
    const char* url;
    int status;
    bool programs;
  };
  const Case cases[] = {
      {"https://app.zelk.kr/", 502, true},       {"https://app.zelk.kr/chat/7?x=1", 503, true},
      {"https://app.zelk.kr/", 504, true},       {"https://app.zelk.kr/", 500, true},
      {"https://app.zelk.kr/", 429, true},       {"https://app.zelk.kr/", 200, false},
      {"https://app.zelk.kr/", 204, false},      {"https://app.zelk.kr/", 301, false},
      {"https://app.zelk.kr/", 401, false},      {"https://app.zelk.kr/", 403, false},
      {"https://app.zelk.kr/", 404, false},      {"https://app.zelk.kr/", 501, false},
      {"https://app.zelk.kr/", 505, false},      {"https://app.zelk.kr/", 0, false},
      {"https://accounts.google.com/", 502, false}, {"https://api.zelk.kr/", 503, false},
      {"http://app.zelk.kr/", 502, false},       {"https://app.zelk.kr:8443/", 502, false},
      {"zelk://localhost/error.html", 500, false}, {"not an address", 502, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + std::to_string(c.status));
    EXPECT_EQ(classify_server_answer({.url = c.url, .status = c.status}, s).has_value(), c.programs);
  }
  // Retry-After arrives as text and comes out already turned into seconds, so callers need no
  // parsing of their own.
  auto trouble = classify_server_answer({.url = "https://app.zelk.kr/", .status = 503, .retry_after = "120"}, s);
  ASSERT_TRUE(trouble);
  EXPECT_EQ(trouble->retry_after, seconds(120));
}

// A date is turned into a wait by subtracting the answer's own Date header, not the local clock,
// so a wrongly set computer does not spoil it. Without that header a date gives no value. Waits
// are held between zero and one day, and a value that cannot be read gives none.
TEST(ServerAnswers, RetryAfterInSecondsOrAsADateFromTheAnswersOwnClock) {
  const std::optional<std::string_view> date = "Sun, 06 Nov 1994 08:49:37 GMT";
  struct Case {
    const char* value;
    std::optional<std::string_view> date;
    std::optional<seconds> expected;
  };
  // Measured from 08:49:37, the time 08:51:07 is 90 seconds later, and the same time on the next
  // day is exactly 86400. The impossible dates, 31 February and hour 25, are refused and not
  // rolled over into the next month or day.
  const Case cases[] = {
      {"0", std::nullopt, seconds(0)},
      {"120", std::nullopt, seconds(120)},
      {" 7\t", std::nullopt, seconds(7)},
      {"99999999999999999999", std::nullopt, seconds(86400)},  // no overflow: as good as never
      {"Sun, 06 Nov 1994 08:51:07 GMT", date, seconds(90)},
      {"Mon, 07 Nov 1994 08:49:37 GMT", date, seconds(86400)},
      {"Sun, 06 Nov 1994 08:00:00 GMT", date, seconds(0)},     // already past
      {"Sun, 06 Nov 1994 08:51:07 GMT", std::nullopt, std::nullopt},  // no clock to count from
      {"Sun, 31 Feb 1994 08:51:07 GMT", date, std::nullopt},
      {"Sun, 06 Nov 1994 25:51:07 GMT", date, std::nullopt},
      {"Sunday, 06-Nov-94 08:49:37 GMT", date, std::nullopt},
      {"-5", std::nullopt, std::nullopt},
      {"1.5", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"soon", date, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(retry_after_delay(c.value, c.date), c.expected);
  }
}

// The limit looks back one minute from each request and does not count in fixed minutes. An entry
// exactly 60 seconds old no longer counts.
TEST(CrashReloadLimit, ThreeInAnyMinute) {
  CrashReloadLimit limit;
  // The time is passed in, so the test needs no waiting, and t0 lies an hour after the clock's
  // zero so that it differs from a default time point.
  const auto t0 = CrashReloadLimit::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(limit.admit(t0));
  EXPECT_TRUE(limit.admit(t0 + seconds(10)));
  EXPECT_TRUE(limit.admit(t0 + seconds(20)));
  EXPECT_FALSE(limit.admit(t0 + seconds(59)));
  EXPECT_FALSE(limit.admit(t0 + seconds(59))) << "a refused one is not counted, nor does it free a slot";
  EXPECT_TRUE(limit.admit(t0 + seconds(60))) << "the first has aged out";
  // At 65 seconds the entries from 10, 20 and 60 fill the three places. At 80 those from 10 and 20
  // have aged out, since 20 + 60 = 80, and only the one from 60 is left.
  EXPECT_FALSE(limit.admit(t0 + seconds(65)));
  EXPECT_TRUE(limit.admit(t0 + seconds(80)));
}

// The process decides, and hanging is treated like ending for the page's renderer. An unknown
// process asks for no action, so a kind of process new to the engine does not cost the user the
// page.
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
  // The target is percent-encoded as a whole, so its own ? and & cannot be taken for parts of the
  // error page's query. A percent sign is encoded too: %20 becomes %2520 and decodes back to the
  // address as it was.
  EXPECT_EQ(error_page_url(s, PageTrouble::NoNetwork, seconds(4), "https://app.zelk.kr/chat/7?a=1&b=%20"),
            "zelk://localhost/error.html?cause=offline&next=4&to=https%3A%2F%2Fapp.zelk.kr%2Fchat%2F7%3Fa%3D1%26b%3D%2520");
  // Without a next try the next parameter is left out altogether, which differs from a wait of
  // zero.
  EXPECT_EQ(error_page_url(s, PageTrouble::Stopped, std::nullopt, "https://app.zelk.kr/"),
            "zelk://localhost/error.html?cause=stopped&to=https%3A%2F%2Fapp.zelk.kr%2F");
  // Both the embedded origin and the path must match: another embedded page fails on the path, and
  // the app's own /error.html on the origin.
  EXPECT_TRUE(is_error_page(error_page_url(s, PageTrouble::Insecure, seconds(1), "x"), s));
  EXPECT_FALSE(is_error_page("zelk://localhost/index.html", s));
  EXPECT_FALSE(is_error_page("https://app.zelk.kr/error.html", s));
}

TEST(ErrorPage, DocumentGetsTheProgramsTextsAndTheAppOrigin) {
  auto s = production_settings();
  // An address with a port, so that the test notices if the port is lost when the origin is put
  // into the script.
  s.app_url = "https://127.0.0.1:47443";
  const std::string page = error_page_document(
      "<h1>{{TITLE}}</h1><p data-a=\"{{CAUSE_OFFLINE}}\" data-b=\"{{CAUSE_INSECURE}}\">{{CAUSE_UNREACHABLE}}</p>"
      "<b>{{RETRY}}</b><i>{{CAUSE_STOPPED}}{{CAUSE_SERVER}}{{NEXT_BEFORE}}{{NEXT_AFTER}}{{TRYING}}</i>"
      "<u>{{NEXT_LONGEST}}</u>"
      "<script>var o='{{APP_ORIGIN}}';</script>",
      s);
  // A placeholder left over would be shown to the user as raw braces, so none may remain,
  // whichever name it has.
  EXPECT_EQ(page.find("{{"), std::string::npos) << page;
  for (auto text : {texts::kErrorPageTitle, texts::kErrorNoNetwork, texts::kErrorInsecure, texts::kErrorUnreachable,
                    texts::kErrorRetry, texts::kErrorStopped, texts::kErrorServer, texts::kErrorTrying})
    EXPECT_NE(page.find(text), std::string::npos) << text;
  EXPECT_NE(page.find("var o='https://127.0.0.1:47443';"), std::string::npos) << page;
  // 60 is the retry schedule's longest delay in seconds. The two must change together, or the page
  // would cut short or overstate the wait it shows.
  EXPECT_NE(page.find("<u>60</u>"), std::string::npos) << "the page shows no wait past the back-off's longest";
  EXPECT_EQ(texts::kErrorRetry, "다시 시도");
}

// Checks the page as it is built into the program: its texts are already filled in, and the icon
// it refers to is embedded under the same path. A path that is not embedded gives no value.
TEST(ErrorPage, TheEmbeddedPageIsComplete) {
  auto page = embedded_file(kErrorPagePath);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->find("{{"), std::string::npos);
  EXPECT_NE(page->find(texts::kErrorRetry), std::string::npos);
  EXPECT_NE(page->find("src=\"/icon.png\""), std::string::npos);
  auto icon = embedded_file("/icon.png");
  ASSERT_TRUE(icon);
  // A PNG file begins with one byte outside ASCII followed by the letters PNG, so the comparison
  // starts at the second byte.
  EXPECT_EQ(icon->substr(1, 3), "PNG");
  EXPECT_FALSE(embedded_file("/other.html"));
}

// Runs the recovery without an engine or a clock: the test reports what the engine would report,
// reads the loads off the fake window's calls, and decides itself when the pending timers run.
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
  // The list is emptied before the tasks run, since a task may lead to a new timer. That one then
  // waits for the next call instead of running in this one.
  void fire_timers() {
    auto delayed = std::move(fake.shell->delayed);
    fake.shell->delayed.clear();
    for (auto& [delay, task] : delayed) task();
  }
  // Walks back from the newest call to the latest load, skipping others such as show or set_zoom.
  // The prefix "load_url " is nine characters long, and the result is empty if nothing was loaded.
  std::string last_load() const {
    for (auto it = window->calls.rbegin(); it != window->calls.rend(); ++it)
      if (it->rfind("load_url ", 0) == 0) return it->substr(9);
    return "";
  }
  // Reports a failure as the engine would. True means the recovery has taken it over and the
  // engine should not show an error of its own.
  bool fail(const std::string& url, LoadFailureKind kind = LoadFailureKind::ConnectionRefused) {
    return app.page_recovery().load_failed({.url = url, .kind = kind});
  }

  fakes::FakePlatform fake;
  Settings settings;
  ProgramState program{fake.platform, settings};
  App& app = program.app();
  fakes::FakeWindow* window = nullptr;
};

// One failure leads to the error page, a timer and a load of the failed address, and a further
// failure goes round again with double the wait. The address shown to the page carries the same
// wait as the timer, in seconds instead of milliseconds.
TEST_F(PageRecoveryTest, TriesAgainWithBackOffUntilThePageLoadsThenStartsOver) {
  auto& recovery = app.page_recovery();
  const std::string page = "https://app.zelk.kr/chat/7";
  ASSERT_TRUE(fail(page));
  EXPECT_EQ(last_load(), error_page_url(settings, PageTrouble::Unreachable, seconds(1), page));
  EXPECT_TRUE(recovery.error_page_shown());
  // The error page commits like any page. This must not count as a recovery, or the pending try
  // would be dropped and the page would stay for good.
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
  // Six failures so far, the first before the loop and five in it, so the sixth delay, 32 seconds,
  // is the one now announced.
  EXPECT_EQ(last_load(), error_page_url(settings, PageTrouble::Unreachable, seconds(32), page));

  // It loads and stays up: no more tries, and the next failure starts from one second again.
  fire_timers();
  recovery.committed(page);
  EXPECT_FALSE(recovery.error_page_shown());
  EXPECT_TRUE(timers().empty()) << "no try once the page is there";
  // The finished load starts a timer of 30 seconds, and only when that runs out does the schedule
  // start over. A commit alone ends the tries but keeps the schedule where it is.
  recovery.loaded(page);
  EXPECT_EQ(timers(), (std::vector<long>{30000}));
  fire_timers();
  ASSERT_TRUE(fail(page));
  EXPECT_EQ(timers(), (std::vector<long>{1000}));
}

TEST_F(PageRecoveryTest, APageThatCommitsAndThenFailsKeepsBackingOff) {
  // The server answers the document and then drops the connection, or the page loads and is
  // gone again within half a minute: each time is one more failure, the same schedule as a
  // server that is down.
  auto& recovery = app.page_recovery();
  const std::string page = settings.app_url;
  struct Step {
    bool loads;       // the load finished before the failure
    bool stays_up;    // and the page stayed up for the steady time
  };
  // Only the ninth step both loads and stays up, so it alone starts the schedule over: the failure
  // after it waits 1 second and the tenth step's 2. The eight before it keep doubling up to a
  // minute, whether or not the load had finished.
  const Step steps[] = {{false, false}, {false, false}, {true, false}, {false, false}, {true, false},
                        {false, false}, {false, false}, {false, false}, {true, true},  {false, false}};
  std::vector<long> delays;
  ASSERT_TRUE(fail(page, LoadFailureKind::ConnectionReset));
  for (const Step& step : steps) {
    auto asked = timers();
    ASSERT_EQ(asked.size(), 1u);
    delays.push_back(asked[0]);
    fire_timers();
    ASSERT_EQ(last_load(), page);
    recovery.committed(page);
    if (step.loads) {
      recovery.loaded(page);
      // Takes the steady timer out before the next failure adds its own, so that the test can run
      // the two in either order.
      auto steady = std::move(fake.shell->delayed);
      fake.shell->delayed.clear();
      if (step.stays_up) {
        for (auto& [delay, task] : steady) task();
      } else {
        // The failure comes while the steady timer is still pending. Running that timer afterwards
        // must neither start the schedule over nor ask for another try; the next step checks for
        // exactly one timer.
        ASSERT_TRUE(fail(page, LoadFailureKind::ConnectionReset));
        for (auto& [delay, task] : steady) task();  // its time comes after the failure: void
        continue;
      }
    }
    // Reached by the steps that only commit and by the one that stayed up. The short-lived loads
    // have already failed above and skip this, or they would count two failures.
    ASSERT_TRUE(fail(page, LoadFailureKind::ConnectionReset));
  }
  auto asked = timers();
  ASSERT_EQ(asked.size(), 1u);
  // The delay after the last step has no further step to collect it. Ten steps and the first
  // failure make eleven delays.
  delays.push_back(asked[0]);
  EXPECT_EQ(delays, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000, 1000, 2000}));
}

// An HTTP error is a finished load to the engine, so it comes in through server_answered and not
// load_failed. Both share one schedule and one error page.
TEST_F(PageRecoveryTest, AServerErrorShowsTheErrorPageAndIsTriedAgainUntilThePageComes) {
  auto& recovery = app.page_recovery();
  const std::string page = "https://app.zelk.kr/chat/7";
  auto answer = [&](int status, std::optional<std::string> retry_after = std::nullopt) {
    return recovery.server_answered({.url = page, .status = status, .retry_after = retry_after});
  };
  ASSERT_TRUE(answer(502));
  EXPECT_EQ(last_load(), error_page_url(settings, PageTrouble::ServerError, seconds(1), page));
  EXPECT_EQ(recovery.trouble(), PageTrouble::ServerError);
  struct Next {
    int status;
    std::optional<std::string> retry_after;
    long delay;  // the back-off's own delays go 1, 2, 4, 8, 16 s on
  };
  // The wait is the longer of the schedule's and the server's, held at 60 seconds. The schedule
  // moves on even when the server's value wins: after 10 seconds in place of 4 the next step is
  // still 8, and after 3600 cut to 60 in place of 16 comes 32.
  const Next answers[] = {
      {503, std::nullopt, 2000},
      {503, "10", 10000},   // later than the back-off: the server's word
      {429, "1", 8000},     // sooner than the back-off: the back-off's
      {504, "3600", 60000}, // never past the longest wait
      {500, "soon", 32000},
  };
  fire_timers();
  for (const auto& next : answers) {
    SCOPED_TRACE(next.status);
    EXPECT_EQ(last_load(), page) << "the page itself is tried";
    ASSERT_TRUE(answer(next.status, next.retry_after));
    EXPECT_EQ(timers(), (std::vector<long>{next.delay}));
    fire_timers();
  }
  // The server is back: its answer is the page's, and the page is up.
  EXPECT_FALSE(answer(200));
  recovery.committed(page);
  EXPECT_FALSE(recovery.error_page_shown());
  EXPECT_TRUE(timers().empty());
}

// For an answer that is not the program's, no load, timer or change of state may follow, since the
// engine goes on to show that answer itself.
TEST_F(PageRecoveryTest, OtherAnswersAreThePages) {
  auto& recovery = app.page_recovery();
  for (auto [url, status] : std::vector<std::pair<std::string, int>>{
           {"https://app.zelk.kr/", 404}, {"https://app.zelk.kr/", 501}, {"https://accounts.google.com/", 502},
           {"https://api.zelk.kr/", 503}}) {
    EXPECT_FALSE(recovery.server_answered({.url = url, .status = status}));
  }
  EXPECT_TRUE(window->calls.empty());
  EXPECT_TRUE(fake.shell->delayed.empty());
  EXPECT_FALSE(recovery.error_page_shown());
}

TEST_F(PageRecoveryTest, ATimerOfAnEarlierTryDoesNothing) {
  ASSERT_TRUE(fail(settings.app_url));
  // Keeps the timer past the commit, as happens when it is already due while the page arrives. A
  // scheduled task cannot be taken back, so the task itself must notice that its try is over.
  auto stale = std::move(fake.shell->delayed);
  fake.shell->delayed.clear();
  app.page_recovery().committed("https://app.zelk.kr/");
  window->calls.clear();
  for (auto& [delay, task] : stale) task();
  EXPECT_TRUE(window->calls.empty());
}

TEST_F(PageRecoveryTest, TheNetworkComingBackTriesAtOnceAndFromTheStart) {
  auto& recovery = app.page_recovery();
  // The recovery remembers the network state from these reports. It decides the cause: the same
  // unresolved name is NoNetwork here and Unreachable further down.
  recovery.network_changed(false);
  ASSERT_TRUE(fail(settings.app_url, LoadFailureKind::NameNotResolved));
  EXPECT_EQ(last_load(), error_page_url(settings, PageTrouble::NoNetwork, seconds(1), settings.app_url));
  fire_timers();
  ASSERT_TRUE(fail(settings.app_url, LoadFailureKind::NameNotResolved));
  // Held back to run after the network is up again, when it must not load the page a second time.
  auto pending = std::move(fake.shell->delayed);  // the 2 s try
  fake.shell->delayed.clear();

  window->calls.clear();
  recovery.network_changed(false);
  EXPECT_TRUE(window->calls.empty()) << "going away tries nothing";
  // The return of the network loads the failed page without waiting for the timer and starts the
  // schedule over. That is why the next failure waits 1 second and not 4.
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
  // False tells the key handler that there is no failed page to try, so it goes on with an
  // ordinary reload.
  EXPECT_FALSE(app.page_recovery().retry_on_request()) << "a reload key reloads as usual";
}

// Two counts are at work here: the limit of three reloads a minute for the app page, and a growing
// delay for bringing back the error page. A commit of the app page starts the second over but not
// the first.
TEST_F(PageRecoveryTest, AWebProcessThatEndsIsReplacedThreeTimesAMinuteThenTheUserDecides) {
  auto& recovery = app.page_recovery();
  recovery.committed("https://app.zelk.kr/chat/7");
  for (int i = 0; i < 3; ++i) {
    window->calls.clear();
    recovery.web_process_ended();
    EXPECT_EQ(window->calls, (std::vector<std::string>{"load_url https://app.zelk.kr/chat/7"}));
  }
  // The fourth end within the minute is over the limit. The error page now has no next try in its
  // address, and no timer is asked for, so nothing loads the app page until the user asks.
  recovery.web_process_ended();
  EXPECT_EQ(last_load(), error_page_url(settings, PageTrouble::Stopped, std::nullopt, "https://app.zelk.kr/chat/7"));
  EXPECT_TRUE(fake.shell->delayed.empty()) << "no automatic try";
  // The error page's own process ends: the error page comes back in a new one, later each
  // time, and never the app page by itself.
  const std::string stopped = error_page_url(settings, PageTrouble::Stopped, std::nullopt, "https://app.zelk.kr/chat/7");
  std::vector<long> delays;
  for (int i = 0; i < 3; ++i) {
    window->calls.clear();
    // Loading the error page again at once could loop if its process keeps ending too, so each
    // return waits for a timer of 1, 2, then 4 seconds. The address stays the one with the stopped
    // cause.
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
  // The commit did not give back any of the three reloads, so this end leads straight to the error
  // page. The next end, of the error page's own process, waits 1 second again, where without the
  // commit the delay would have gone on growing.
  recovery.web_process_ended();  // the minute's three reloads are spent
  EXPECT_EQ(last_load(), stopped);
  recovery.web_process_ended();
  EXPECT_EQ(timers(), (std::vector<long>{1000}));
}

// The answer tells the platform what to do with the webview, while any load is asked for by the
// recovery itself. Processes the engine restarts alone are answered with Unaffected and leave no
// trace.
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
    // Remake comes with a load of the page last on screen, since a new webview starts without one.
    // After three within a minute the answer is GiveUp and nothing is loaded, so the program does
    // not go on making webviews that end at once.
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

// The sign-in page's address belongs to another origin and is not loaded again after its process
// ends. With no app page seen before it, the start address is the one to go back to.
TEST_F(PageRecoveryTest, AfterASignInPageEndedTheAppPageComesBack) {
  app.page_recovery().committed("https://accounts.google.com/signin");
  app.page_recovery().web_process_ended();
  EXPECT_EQ(last_load(), settings.app_url);
}

}  // namespace
}  // namespace zelk
