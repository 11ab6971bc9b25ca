// The page commands: argument decoding, the caller origin check, and dispatch through the fake
// platform (permission layer first, then decoding, then the origin check, then the work).
#include "src/program/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "src/hotkeys/hotkeys.h"
#include "src/app/app.h"
#include "src/program/program_state.h"
#include "src/app/settings.h"
#include "src/notify/limiter.h"
#include "tests/fakes/busy_workers.h"
#include "tests/fakes/fake_platform.h"

namespace zelk {
namespace {

// The identity host, the API host and the embedded scheme are set so that pages from them can be
// tried as callers; each differs from the app origin in its host or its scheme.
Settings test_settings() {
  Settings s;
  s.app_url = "https://app.zelk.test";
  s.api_url = "https://api.zelk.test";
  s.identity_hosts = {"accounts.id.test"};
  s.embedded_scheme = "zelk";
  s.main_label = "main";
  return s;
}

// The quotes keep an empty string apart from an absent one: '' against none. The decoding table
// relies on this for "url" and "tag".
std::string text_or_none(const std::optional<std::string>& text) { return text ? "'" + *text + "'" : "none"; }

// A decoder's refusal as one line; every refusal is of the arguments.
std::string refusal(const platform::Error& error) {
  // A non-fatal check, because ASSERT cannot be used in a function that returns a value; the line
  // is still built and compared.
  EXPECT_EQ(error.kind, platform::ErrorKind::InvalidArgument) << error;
  return "error: " + error.message;
}

// Each decoder's outcome as one line, so that a single table covers all four.
std::string decode(const std::string& command, const std::string& json) {
  if (command == "notify") {
    auto r = decode_notify(json);
    if (!r) return refusal(r.error());
    return "title='" + r->title + "' body='" + r->body + "' url=" + text_or_none(r->url) +
           " tag=" + text_or_none(r->tag);
  }
  if (command == "set_badge") {
    auto r = decode_set_badge(json);
    if (!r) return refusal(r.error());
    return "count=" + std::to_string(r->count);
  }
  if (command == "check_update") {
    auto r = decode_check_update(json);
    if (!r) return refusal(r.error());
    return "ok";
  }
  // Whatever is not one of the three names above ends up here, so a misspelt command in the table
  // would be decoded as voice_hotkeys instead of failing by name.
  auto r = decode_voice_hotkeys(json);
  if (!r) return refusal(r.error());
  return "ptt=" + text_or_none(r->ptt) + " mute=" + text_or_none(r->mute);
}

// `expected` is the exact line that decode() builds: the fields on success, or "error: " and the
// message.
struct DecodeCase {
  const char* command;
  const char* json;
  const char* expected;
};

// Text that is not a JSON object counts as having no keys: notify then reports its first required
// key, while voice_hotkeys, whose keys are both optional, succeeds. Null means absent for an
// optional key and a wrong type for a required one.
TEST(CommandDecoding, ArgumentTexts) {
  // The count rows walk the edges of a signed 64-bit integer. 9223372036854775808 is one too many
  // but fits an unsigned 64-bit integer, so it is an integer of invalid value. One below the
  // minimum, and 18446744073709551616, fit neither and are reported as floating point. 3.0 and 1e2
  // are refused although their values are whole.
  const DecodeCase cases[] = {
      // notify
      {"notify", R"({"title":"T","body":"B","url":"/chat/7","tag":"room-7"})",
       "title='T' body='B' url='/chat/7' tag='room-7'"},
      {"notify", R"({"title":"T","body":"B"})", "title='T' body='B' url=none tag=none"},
      {"notify", R"({"title":"T","body":"B","url":null,"tag":null})", "title='T' body='B' url=none tag=none"},
      {"notify", R"({"title":"","body":"","url":"","tag":""})", "title='' body='' url='' tag=''"},
      {"notify", R"({"title":"T","body":"B","extra":{"url":5},"more":[1.5,null]})",
       "title='T' body='B' url=none tag=none"},
      {"notify", R"({"body":"B"})", "error: command notify missing required key title"},
      {"notify", R"({"title":"T"})", "error: command notify missing required key body"},
      {"notify", R"({"inner":{"title":"T","body":"B"}})", "error: command notify missing required key title"},
      {"notify", R"({"title":"T","body":"B","tag":5})",
       "error: invalid args `tag` for command `notify`: invalid type: integer `5`, expected a string"},
      {"notify", R"({"title":null,"body":"B"})",
       "error: invalid args `title` for command `notify`: invalid type: null, expected a string"},
      {"notify", R"({"title":"T","body":["B"]})",
       "error: invalid args `body` for command `notify`: invalid type: sequence, expected a string"},
      {"notify", R"({"title":"T","body":"B","url":{"path":"/"}})",
       "error: invalid args `url` for command `notify`: invalid type: map, expected a string"},
      // The first argument in the command's order decides, not the order in the text.
      {"notify", R"({"tag":1,"url":2,"title":"T"})", "error: command notify missing required key body"},
      {"notify", R"({"tag":1,"url":true,"title":"T","body":"B"})",
       "error: invalid args `url` for command `notify`: invalid type: boolean `true`, expected a string"},
      {"notify", "[]", "error: command notify missing required key title"},
      {"notify", "not json", "error: command notify missing required key title"},
      {"notify", "", "error: command notify missing required key title"},
      {"notify", R"({"title":"T","body":"B"} trailing)", "error: command notify missing required key title"},
      {"notify", R"({"title":"줄\n바꿈","body":"\u00e9"})", "title='줄\n바꿈' body='é' url=none tag=none"},
      // set_badge
      {"set_badge", R"({"count":3})", "count=3"},
      {"set_badge", R"({"count":0})", "count=0"},
      {"set_badge", R"({"count":-5})", "count=-5"},
      {"set_badge", R"({"count":150})", "count=150"},
      {"set_badge", R"({"count":9223372036854775807})", "count=9223372036854775807"},
      {"set_badge", R"({"count":-9223372036854775808})", "count=-9223372036854775808"},
      {"set_badge", R"({"count":3,"extra":"x"})", "count=3"},
      {"set_badge", R"({"count":3.0})",
       "error: invalid args `count` for command `set_badge`: invalid type: floating point `3.0`, expected i64"},
      {"set_badge", R"({"count":1e2})",
       "error: invalid args `count` for command `set_badge`: invalid type: floating point `1e2`, expected i64"},
      {"set_badge", R"({"count":"3"})",
       "error: invalid args `count` for command `set_badge`: invalid type: string \"3\", expected i64"},
      {"set_badge", R"({"count":null})",
       "error: invalid args `count` for command `set_badge`: invalid type: null, expected i64"},
      {"set_badge", R"({"count":9223372036854775808})",
       "error: invalid args `count` for command `set_badge`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"set_badge", R"({"count":-9223372036854775809})",
       "error: invalid args `count` for command `set_badge`: invalid type: floating point "
       "`-9223372036854775809`, expected i64"},
      {"set_badge", R"({"count":18446744073709551616})",
       "error: invalid args `count` for command `set_badge`: invalid type: floating point "
       "`18446744073709551616`, expected i64"},
      {"set_badge", R"({})", "error: command set_badge missing required key count"},
      {"set_badge", R"({"Count":3})", "error: command set_badge missing required key count"},
      // check_update takes nothing and so refuses nothing.
      {"check_update", "{}", "ok"},
      {"check_update", R"({"force":true})", "ok"},
      {"check_update", "[1,2]", "ok"},
      {"check_update", "not json", "ok"},
      // voice_hotkeys
      {"voice_hotkeys", "{}", "ptt=none mute=none"},
      {"voice_hotkeys", R"({"ptt":"F13","mute":null})", "ptt='F13' mute=none"},
      {"voice_hotkeys", R"({"ptt":"","mute":"Ctrl+Shift+M"})", "ptt='' mute='Ctrl+Shift+M'"},
      {"voice_hotkeys", "[]", "ptt=none mute=none"},
      {"voice_hotkeys", R"({"ptt":"F13","mute":false})",
       "error: invalid args `mute` for command `voice_hotkeys`: invalid type: boolean `false`, expected a string"},
      {"voice_hotkeys", R"({"mute":1,"ptt":2})",
       "error: invalid args `ptt` for command `voice_hotkeys`: invalid type: integer `2`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.json);
    EXPECT_EQ(decode(c.command, c.json), c.expected);
  }
}

// This check is narrower than the permission layer: the start page, which may pass there, is
// refused here. A written :443 is the same as none, and path, query and fragment do not count. An
// address that is missing or does not parse is refused as well.
TEST(CallerOrigin, SameSchemeHostAndEffectivePort) {
  const Settings settings = test_settings();
  const struct {
    std::optional<std::string> url;
    bool passes;
  } cases[] = {
      {"https://app.zelk.test/chat/7?tab=files#m3", true},
      {"https://app.zelk.test:443/", true},
      {"https://accounts.id.test/signin", false},
      {"https://api.zelk.test/", false},
      {"http://app.zelk.test/", false},
      {"https://app.zelk.test:8443/", false},
      {"zelk://localhost/index.html", false},
      // The error page, even with the app page's address in its own.
      {"zelk://localhost/error.html?cause=offline&to=https%3A%2F%2Fapp.zelk.test%2F", false},
      {"data:text/html,hello", false},
      {"no address", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("(none)"));
    auto result = check_caller_origin(c.url, settings);
    if (c.passes) {
      EXPECT_TRUE(result.has_value());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), "not allowed");
    }
  }
}

// One reply, from whichever thread gives it.
class ReplyProbe {
 public:
  // The callback keeps a pointer to this probe, so the probe must stay alive until the reply has
  // come.
  std::function<void(platform::Result<std::string>)> callback() {
    return [this](platform::Result<std::string> result) {
      std::lock_guard lock(mutex_);
      // Counts every reply while result_ keeps the latest, so a command that answers twice can be
      // noticed.
      ++count_;
      result_ = std::move(result);
      thread_ = std::this_thread::get_id();
      // Notified with the lock still held: wait() cannot return, and its caller cannot destroy the
      // probe, while notify_all is still running.
      done_.notify_all();
    };
  }

  // The reply, waiting for it when it comes from a task.
  platform::Result<std::string> wait() {
    std::unique_lock lock(mutex_);
    // Only a guard against a hang; the reply normally comes at once.
    done_.wait_for(lock, std::chrono::seconds(30), [this] { return count_ > 0; });
    // Reached when the time ran out: the test gets an ordinary error to compare instead of reading
    // an empty optional.
    if (!result_) return platform::fail("(no reply)");
    return *result_;
  }

  // Takes the lock because a worker thread may be writing the count at that moment. It does not
  // wait, so tests can use it to show that no reply has come yet.
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // Until a reply has come this is the default id, which stands for no thread.
  std::thread::id thread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  // Guards the count, the result and the thread id, which are written together on the replying
  // thread and read on the test's.
  std::mutex mutex_;
  std::condition_variable done_;
  int count_ = 0;
  std::optional<platform::Result<std::string>> result_;
  std::thread::id thread_;
};

class DispatchTest : public ::testing::Test {
 protected:
  // Answers the fake window itself, so a test can assign its `url` later to act out a navigation
  // between two calls.
  fakes::FakeWindow& open_window(const std::string& label, const std::string& url) {
    platform::WindowConfig config;
    config.label = label;
    config.url = url;
    auto window = fake.windows->create(config, {});
    EXPECT_TRUE(window.has_value());
    return *fake.windows->windows.back();
  }

  // Dispatches one call and answers its reply (from a task, for voice_hotkeys).
  platform::Result<std::string> call(const std::string& label, const std::string& name, const std::string& args) {
    // The probe lives on this stack frame, and wait() holds the frame until the task has replied.
    // The count is read just after the first reply.
    ReplyProbe probe;
    dispatch_command(app, label, platform::CommandCall{name, args, probe.callback()});
    auto result = probe.wait();
    EXPECT_EQ(probe.count(), 1);
    last_reply_thread = probe.thread();
    return result;
  }

  // Nothing but the reply happened: no window operation, no notification, no hand-over left
  // queued, nothing written, nothing opened.
  void expect_no_effect() {
    // Looks at the windows the fake holds at this moment, and at the queue without draining it, so
    // work that was handed over but has not run yet also fails the check.
    for (auto& window : fake.windows->windows) EXPECT_TRUE(window->calls.empty()) << window->label();
    EXPECT_TRUE(fake.notifications->shown.empty());
    EXPECT_TRUE(fake.shell->queue.empty());
    EXPECT_EQ(fake.files->writes, 0);
    EXPECT_TRUE(fake.opener->opened.empty());
  }

  // The order of these members matters: `program` is built from `fake` and `settings`, and `app`
  // refers into `program`. Members are destroyed in reverse, so the program goes before the
  // platform it uses.
  fakes::FakePlatform fake;
  Settings settings = test_settings();
  ProgramState program{fake.platform, settings};
  App& app = program.app();
  // Set by call() after each reply; the threading tests compare it with their own thread.
  std::thread::id last_reply_thread;
};

struct CommandCase {
  const char* name;
  const char* args;
};

// One well-formed call for each command, so that a refusal in the tests below cannot be put down
// to the arguments.
constexpr CommandCase kValidCalls[] = {
    {"notify", R"({"title":"T","body":"B"})"},
    {"set_badge", R"({"count":3})"},
    {"check_update", "{}"},
    {"voice_hotkeys", R"({"ptt":"F13"})"},
};

// The counterpart of the refusal tests: the same calls from the app origin pass every check, give
// their answers and leave their effects.
TEST_F(DispatchTest, AppOriginReachesTheWork) {
  open_window("main", "https://app.zelk.test/chat/7");
  // A check is running already, so check_update answers without starting one (the updater's
  // tests follow a started check).
  app.update_state().check_in_progress = true;
  // The answers are JSON texts, so "busy" carries its own quotes and a command with nothing to say
  // answers null. "mute" is "off" because the call names no key for it.
  const std::map<std::string, platform::Result<std::string>> answers = {
      {"notify", std::string("null")},
      {"set_badge", std::string("null")},
      {"check_update", std::string("\"busy\"")},
      {"voice_hotkeys", std::string(R"({"ptt":"ok","mute":"off"})")},
  };
  for (const auto& c : kValidCalls) {
    SCOPED_TRACE(c.name);
    // at() throws for a name without an entry, so a call added to kValidCalls also needs its
    // answer here.
    EXPECT_EQ(call("main", c.name, c.args), answers.at(c.name));
  }
  EXPECT_EQ(fake.notifications->shown.size(), 1u);
  // set_badge replies before the launcher is told: the count waits in the shell's queue, and
  // without this drain the list below would still be empty.
  fake.shell->drain();
  EXPECT_EQ(fake.launcher_count->counts, (std::vector<std::int64_t>{3}));
}

// Two failures with different cost: a call refused for its origin leaves the limiter untouched,
// while one that reaches the desktop and fails there has used its slot.
TEST_F(DispatchTest, NotifyAnswersTheFacilitysErrorAndARefusedCallTakesNoSlot) {
  auto& window = open_window("main", "zelk://localhost/index.html");
  notify::Limiter* limiter = &app.limiter();
  EXPECT_EQ(call("main", "notify", R"({"title":"T","body":"B"})"),
            platform::Result<std::string>(platform::fail(platform::ErrorKind::NotAllowed, "not allowed")));
  // The limiter must come after the origin check, or a page that may not notify could use up the
  // app's allowance.
  EXPECT_TRUE(limiter->recent.empty());

  // The same window moves to the app origin, so the second call gets past the check that stopped
  // the first.
  window.url = "https://app.zelk.test/";
  fake.notifications->error = "no notification server";
  EXPECT_EQ(call("main", "notify", R"({"title":"T","body":"B"})"),
            platform::Result<std::string>(platform::fail("no notification server")));
  // The slot is not given back when the desktop reports an error.
  EXPECT_EQ(limiter->recent.size(), 1u);
}

// The reply to notify is tied to the desktop's answer, but dispatch_command returns at once. A
// version that blocked until that answer would hang here, since the answers are given further down
// on this same thread.
TEST_F(DispatchTest, NotifyAnswersWhenTheDesktopDoesAndHoldsNothingElseBack) {
  open_window("main", "https://app.zelk.test/");
  fake.notifications->hold = true;
  ReplyProbe first, second;
  dispatch_command(app, "main", platform::CommandCall{"notify", R"({"title":"T","body":"one"})", first.callback()});
  dispatch_command(app, "main", platform::CommandCall{"notify", R"({"title":"T","body":"two"})", second.callback()});
  EXPECT_EQ(first.count(), 0);
  EXPECT_EQ(fake.notifications->shown.size(), 2u) << "both handed to the desktop without waiting";
  // A different command is answered while both notifications are still pending.
  EXPECT_EQ(call("main", "set_badge", R"({"count":2})"), platform::Result<std::string>(std::string("null")));

  // Answers go out in the order in which the notifications were shown, so the error belongs to the
  // first call and the success to the second.
  fake.notifications->answer(platform::fail("the notification server did not answer"));
  fake.notifications->answer();
  EXPECT_EQ(first.wait(), platform::Result<std::string>(platform::fail("the notification server did not answer")));
  EXPECT_EQ(second.wait(), platform::Result<std::string>(std::string("null")));
  // Checked after both waits, so neither answer may have reached a probe twice or gone to both.
  EXPECT_EQ(first.count() + second.count(), 2);
}

// The wording tells the layers apart: plain "not allowed" comes from the origin check, while the
// permission layer names the command and the ACL. This text therefore proves that the call got
// through the first layer.
TEST_F(DispatchTest, StartPagePassesThePermissionLayerButNotTheOriginCheck) {
  open_window("main", "zelk://localhost/index.html");
  for (const auto& c : kValidCalls) {
    SCOPED_TRACE(c.name);
    auto result = call("main", c.name, c.args);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "not allowed");
  }
  expect_no_effect();
}

// Here the longer text is expected, because these pages are stopped before their arguments are
// decoded.
TEST_F(DispatchTest, OtherOriginsAreRefusedByThePermissionLayer) {
  for (const char* url : {"https://accounts.id.test/signin", "http://app.zelk.test/", "data:text/html,x"}) {
    // The window from the previous round goes first, so that the label "main" stands for the page
    // under test alone.
    fake.windows->windows.clear();
    open_window("main", url);
    for (const auto& c : kValidCalls) {
      SCOPED_TRACE(std::string(url) + " / " + c.name);
      auto result = call("main", c.name, c.args);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), std::string("Command ") + c.name + " not allowed by ACL");
    }
  }
  expect_no_effect();
}

// An engine that names the document a message came from (WebView2's message source) is
// believed over the window's current address: the page may have changed since it sent it.
TEST_F(DispatchTest, TheMessagesSourceDecidesWhereTheEngineNamesIt) {
  auto& window = open_window("main", "https://app.zelk.test/");
  // With no source given, the window's current address decides; otherwise the source does,
  // whichever way the two disagree.
  auto call_from = [&](std::optional<std::string> source) {
    ReplyProbe probe;
    platform::CommandCall command{"set_badge", R"({"count":2})", probe.callback()};
    command.source_url = std::move(source);
    dispatch_command(app, "main", std::move(command));
    return probe.wait();
  };
  // The window shows the app page but the message came from elsewhere: the source wins and the
  // call is refused.
  auto refused = call_from(std::string("https://accounts.id.test/signin"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Command set_badge not allowed by ACL");
  // Drained before looking, since a badge count still in the queue would leave the launcher's list
  // empty and hide a call that got through.
  fake.shell->drain();
  EXPECT_TRUE(fake.launcher_count->counts.empty());

  // Now the other way round: the window has moved away but the source is the app origin, so that
  // call passes, and the one without a source falls back to the window and is refused.
  window.url = "https://accounts.id.test/signin";
  EXPECT_EQ(call_from(std::string("https://app.zelk.test/chat")), platform::Result<std::string>(std::string("null")));
  EXPECT_FALSE(call_from(std::nullopt).has_value());
  fake.shell->drain();
  // A single entry for three calls: just the one with the app origin as its source reached the
  // launcher.
  EXPECT_EQ(fake.launcher_count->counts, (std::vector<std::int64_t>{2}));
}

// "other" shows a page that would pass in the main window, so its label is what stops it.
// "missing" has no window at all and gets the same error instead of a crash or silence.
TEST_F(DispatchTest, OnlyTheMainWindowMayCall) {
  open_window("main", "https://app.zelk.test/");
  open_window("other", "https://app.zelk.test/");
  for (const char* label : {"other", "missing"}) {
    for (const auto& c : kValidCalls) {
      SCOPED_TRACE(std::string(label) + " / " + c.name);
      auto result = call(label, c.name, c.args);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), std::string("Command ") + c.name + " not allowed by ACL");
    }
  }
  expect_no_effect();
}

// The main window on the app origin is the most favourable caller, so the name alone decides. A
// changed capital, a trailing space or newline, or a hyphen for the underscore is enough to be
// refused.
TEST_F(DispatchTest, ShellFacilitiesAreRefused) {
  open_window("main", "https://app.zelk.test/");
  for (const char* name : {"plugin:window|close", "plugin:notification|notify", "plugin:updater|check", "Notify",
                           "notify ", "set-badge", "voice_hotkeys\n", "", "allow-notify"}) {
    auto result = call("main", name, "{}");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), std::string("Command ") + name + " not allowed by ACL");
  }
  expect_no_effect();
}

// Decoding comes before the origin check, so a bad argument is reported even from a page that
// would fail it.
TEST_F(DispatchTest, DecodingComesBeforeTheOriginCheck) {
  open_window("main", "zelk://localhost/index.html");
  // check_update has no row because its decoding refuses nothing. The messages lack the "error: "
  // that refusal() adds in the decoding table.
  const struct {
    const char* name;
    const char* args;
    const char* error;
  } cases[] = {
      {"notify", R"({"body":"B"})", "command notify missing required key title"},
      {"set_badge", R"({"count":3.0})",
       "invalid args `count` for command `set_badge`: invalid type: floating point `3.0`, expected i64"},
      {"voice_hotkeys", R"({"ptt":7})",
       "invalid args `ptt` for command `voice_hotkeys`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = call("main", c.name, c.args);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
  expect_no_effect();
}

// The replies come before dispatch_command returns, on the thread that called it. The running
// check is set so that check_update answers "busy" and starts nothing.
TEST_F(DispatchTest, InlineCommandsAnswerOnTheCallingThread) {
  open_window("main", "https://app.zelk.test/");
  app.update_state().check_in_progress = true;
  for (const auto& [name, args] : {std::pair{"set_badge", R"({"count":1})"}, std::pair{"check_update", "{}"}}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(call("main", name, args).has_value());
    EXPECT_EQ(last_reply_thread, std::this_thread::get_id());
  }
}

TEST_F(DispatchTest, VoiceHotkeysIsAnsweredFromATask) {
  open_window("main", "https://app.zelk.test/");
  auto result = call("main", "voice_hotkeys", R"({"ptt":"F13","mute":"F14"})");
  EXPECT_EQ(result.value_or(result.error().message), R"({"ptt":"ok","mute":"ok"})");
  EXPECT_NE(last_reply_thread, std::this_thread::get_id());
  // The default id would also differ from this thread's, so this rules out passing without any
  // recorded reply.
  EXPECT_NE(last_reply_thread, std::thread::id());
}

// The task fetches the page's address itself: a page that has left the app origin by the time
// the task runs is refused, although it passed the permission layer when it called.
TEST_F(DispatchTest, VoiceHotkeysChecksTheAddressWhenTheTaskRuns) {
  // The reference is kept so that the address can change between the call and the task.
  auto& window = open_window("main", "https://app.zelk.test/");

  // Every worker busy, so the call waits in the queue.
  fakes::BusyWorkers busy(app.tasks());

  ReplyProbe probe;
  dispatch_command(app, "main", platform::CommandCall{"voice_hotkeys", R"({"ptt":"F13"})", probe.callback()});
  // No reply yet means that the permission layer let the call through, as a refusal there would
  // have been answered already, and that the task is still waiting.
  EXPECT_EQ(probe.count(), 0);
  // The address must change before the workers are released; afterwards the task could read the
  // old one and pass.
  window.url = "https://accounts.id.test/signin";
  busy.release();

  auto result = probe.wait();
  ASSERT_FALSE(result.has_value());
  // The short text shows that the refusal came from the origin check inside the task, not from the
  // permission layer.
  EXPECT_EQ(result.error(), "not allowed");
  EXPECT_TRUE(window.calls.empty());
}

}  // namespace
}  // namespace zelk
