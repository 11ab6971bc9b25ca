// Update checks end to end through the fakes: the server exchange (a scripted HTTP client),
// the dialogs (answered by the test), and the install into a program folder in a temporary
// folder. Packages and signatures are made by minisign.
#include "src/updater/managed_install.h"
#include "src/updater/updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "src/app/app.h"
#include "src/program/program_state.h"
#include "src/app/settings.h"
#include "src/updater/device_id.h"
#include "src/updater/exchange.h"
#include "src/updater/install.h"
#include "tests/fakes/fake_platform.h"
#include "tests/updater/minisign_kit.h"

namespace zelk::updater {
namespace {

namespace fs = std::filesystem;
using platform::HttpClient;
using platform::HttpRequest;
using platform::HttpResponse;
using testkit::make_zip;

// The check fills in the placeholders: for linux, x86_64 and version 0.2.3 this becomes kCheckUrl,
// the address under which the tests queue their answers. Change the version in SetUp and kCheckUrl
// has to change with it, or each check meets an empty queue.
constexpr const char* kEndpoint = "https://api.zelk.test/v1/desktop/update/{{target}}/{{arch}}/{{current_version}}";
constexpr const char* kCheckUrl = "https://api.zelk.test/v1/desktop/update/linux/x86_64/0.2.3";
constexpr const char* kPackageUrl = "https://dl.zelk.test/zelk-0.2.4-linux.zip";
// The same package over plain http. It is queued only to show that it is never requested.
constexpr const char* kPlainPackageUrl = "http://dl.zelk.test/zelk-0.2.4-linux.zip";

// Answers by address; records every request. Shared by the clients the updater makes.
struct FakeServer {
  struct Answer {
    platform::Result<HttpResponse> response;
  };
  // Taken by answer() and get(), because a manual check makes its requests on a task's thread.
  // Tests that touch answers or requests directly do so while no check is running.
  std::mutex mutex;
  // One queue for each address, served from the front.
  std::map<std::string, std::deque<platform::Result<HttpResponse>>> answers;
  std::vector<HttpRequest> requests;
  // When set, each request is logged here among the fixture's dialogs, so one list shows the order
  // of both. Null in the tests that use a server without the fixture.
  std::vector<std::string>* events = nullptr;

  void answer(const std::string& url, platform::Result<HttpResponse> response) {
    std::lock_guard lock(mutex);
    answers[url].push_back(std::move(response));
  }
  // The request is recorded before an answer is looked up, so refused and unanswered requests
  // count too.
  platform::Result<HttpResponse> get(const HttpRequest& request) {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    if (events) events->push_back("GET " + request.url);
    // operator[] makes an empty queue for an address that was never served, which then reads as a
    // refused connection.
    auto& queue = answers[request.url];
    if (queue.empty()) return platform::fail("connection refused");
    auto next = queue.front();
    // The last answer stays in its queue, so a single 204 serves any number of checks. It also
    // means that a test which serves something different at the same address must clear the old
    // answer first, or that one goes out once more.
    if (queue.size() > 1) queue.pop_front();
    // A body of exactly max_body bytes still passes. The limit is applied before the sink gets its
    // first piece.
    if (next && request.max_body && next->body.size() > *request.max_body) return platform::fail("too large");
    if (next && request.sink) {
      // Handed on in pieces, as a real transfer does.
      std::string_view rest = next->body;
      // A body of 16 bytes arrives as 7, 7 and 2. A sink that returns false ends the transfer as a
      // failure, whatever is left.
      while (!rest.empty()) {
        const auto piece = rest.substr(0, 7);
        if (!request.sink(piece)) return platform::fail("refused");
        rest.remove_prefix(piece.size());
      }
      // The sink has the bytes now, so the response carries none. This has to wait until the loop
      // is over, because rest is a view into this very string.
      next->body.clear();
    }
    return next;
  }
};

class FakeHttp : public HttpClient {
 public:
  // Keeps only a reference: the server must outlive each client, and its queues and records carry
  // on from one client to the next.
  explicit FakeHttp(FakeServer& server) : server_(server) {}
  platform::Result<HttpResponse> get(const HttpRequest& request) override { return server_.get(request); }

 private:
  FakeServer& server_;
};

std::string header(const HttpRequest& request, const std::string& name) {
  for (const auto& [n, v] : request.headers)
    if (n == name) return v;
  // Tells a header that was not sent from one sent with an empty value. The device id tests depend
  // on that difference.
  return "<none>";
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Packages are signed with the real minisign tool. A skip in SetUp also keeps the test body
    // from running.
    if (!testkit::kHostTools) GTEST_SKIP() << testkit::kNoHostTools;
    ASSERT_TRUE(key.ok()) << "minisign -G failed";
    settings.product_name = "ZELK";
    settings.executable_name = "zelk-desktop";
    settings.version = "0.2.3";
    settings.app_url = "https://app.zelk.test";
    settings.main_label = "main";
    settings.update_endpoint = kEndpoint;
    settings.update_pubkey = key.public_key_setting();
    settings.update_install_mode = "passive";

    // The installed program: <prefix>/lib/zelk-desktop/{zelk-desktop, zelk-desktop-ui.so}.
    program_dir = prefix.path() / "lib" / "zelk-desktop";
    // The program lies one level down in lib, so staging folders made beside it land in lib, where
    // beside_program() finds them.
    fs::create_directories(program_dir);
    testkit::write_file(program_dir / "zelk-desktop", "old program");
    testkit::write_file(program_dir / "zelk-desktop-ui.so", "old module");
    // Makes program_dir the folder that an install replaces.
    fake.self_update->executable_path = program_dir / "zelk-desktop";

    // The first argument differs from executable_path on purpose: the restart test can then see
    // that the path to start comes from the executable, while the arguments are passed on as they
    // were given.
    app.set_command_line({"/usr/bin/zelk-desktop", "--minimized"});
    auto& state = app.update_state();
    state.make_http = [this] { return std::make_unique<FakeHttp>(server); };
    // Stands in for the real message box, on whichever thread runs the check. It records the
    // dialog, announces it, waits while the test holds dialogs open, and then gives the next
    // scripted answer.
    state.dialog = [this](const platform::MessageDialog& dialog) {
      std::unique_lock lock(dialog_mutex);
      dialogs.push_back(dialog);
      events.push_back("dialog");
      dialog_shown.notify_all();
      // With hold_dialogs false the condition already holds and the wait returns at once.
      dialog_released.wait(lock, [&] { return !hold_dialogs; });
      // With no answer scripted, the dialog counts as closed without its button. An optional
      // update is then declined, while a mandatory one is installed all the same.
      if (answers.empty()) return false;
      const bool answer = answers.front();
      answers.pop_front();
      return answer;
    };
    server.events = &events;
  }

  // A manifest announcing `version` with the Linux package, plus `extra` members.
  void serve_release(const std::string& version, const std::string& extra = "", const std::string& package = "",
                     const std::string& signature = "") {
    // An empty argument means the default: the good package, signed with the fixture's key for the
    // announced version. A failure case can so spoil one part and leave the rest valid.
    const std::string pkg = package.empty() ? new_program() : package;
    const std::string sig = signature.empty() ? key.sign(pkg, "version:" + version) : signature;
    nlohmann::json manifest = {{"version", version},
                               {"notes", "더 빨라졌어요"},
                               {"pub_date", "2025-03-01T10:00:00Z"},
                               {"platforms", {{"linux-x86_64-zip", {{"url", kPackageUrl}, {"signature", sig}}}}}};
    std::string body = manifest.dump();
    // The dumped object ends in a closing brace, and extra goes in just before it: with
    // "mandatory":true the body ends in ,"mandatory":true}. Being raw text, extra can hold a value
    // of whatever JSON type a case needs.
    if (!extra.empty()) body.insert(body.size() - 1, "," + extra);
    // These answers are added behind those already queued, not put in their place.
    server.answer(kCheckUrl, HttpResponse{200, body});
    server.answer(kPackageUrl, HttpResponse{200, pkg});
  }

  static std::string new_program() {
    // Unix file modes: both are regular files, and only the program has its execute bits set.
    return make_zip({{"zelk-desktop", "new program", 0100755}, {"zelk-desktop-ui.so", "new module", 0100644}});
  }

  // Tells which folder is in place: "old program" before the exchange, "new program" after it.
  std::string installed() const { return testkit::read_file(program_dir / "zelk-desktop"); }

  // Only the program folder is left beside itself: no staging folder behind.
  std::vector<std::string> beside_program() const {
    std::vector<std::string> names;
    // The order of a directory listing is unspecified, so tests that expect several names sort
    // them or only count them.
    for (const auto& entry : fs::directory_iterator(program_dir.parent_path())) names.push_back(utf8_from_path(entry.path().filename()));
    return names;
  }

  testkit::MinisignKey key;
  testkit::TempDir prefix;
  fs::path program_dir;
  Settings settings;
  fakes::FakePlatform fake;
  // Built from fake and settings, so it must be declared after both: members are initialized in
  // the order of their declaration. SetUp fills in settings only after this has been constructed.
  ProgramState program{fake.platform, settings};
  App& app = program.app();
  FakeServer server;

  // Held by the dialog callback. A test takes it as well while a check or notice may be running on
  // a task.
  std::mutex dialog_mutex;
  // The first tells the test that a dialog has been recorded, the second tells a held dialog that
  // it may return.
  std::condition_variable dialog_shown, dialog_released;
  // While true, a dialog stays open and keeps the check that opened it in progress.
  bool hold_dialogs = false;
  std::vector<platform::MessageDialog> dialogs;
  // One is used up by each dialog, from the front.
  std::deque<bool> answers;
  std::vector<std::string> events;
};

TEST_F(UpdaterTest, NoNewerReleaseShowsTheUpToDateNoticeOnlyWhenAsked) {
  server.answer(kCheckUrl, HttpResponse{204, ""});
  // Finding no newer release is a success, not an error.
  ASSERT_TRUE(run_update_check(app, /*manual=*/false));
  EXPECT_TRUE(dialogs.empty());
  ASSERT_TRUE(run_update_check(app, /*manual=*/true));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "ZELK 업데이트");
  EXPECT_EQ(dialogs[0].message, "지금 최신 버전이에요 (버전 0.2.3).");
  EXPECT_EQ(dialogs[0].buttons, platform::DialogButtons::Ok);

  // What each check sent; the device id made by the first check is sent again by the second.
  ASSERT_EQ(server.requests.size(), 2u);
  const std::string device = fake.files->files.at(fake.files->dir.value() / "device-id");
  for (const auto& request : server.requests) {
    EXPECT_EQ(request.url, kCheckUrl);
    EXPECT_EQ(header(request, "X-Zelk-Device"), device);
    EXPECT_EQ(header(request, "Accept"), "application/json");
    EXPECT_EQ(header(request, "User-Agent"), "zelk-desktop-updater/0.2.3");
    EXPECT_EQ(request.max_body, kMaxManifestBytes);
  }
  // One write for two checks: the second check read the stored id instead of making another.
  EXPECT_EQ(fake.files->writes, 1);
}

TEST_F(UpdaterTest, ACheckWhileTheGeneratorGivesNothingGoesOutWithAnEmptyDeviceId) {
  server.answer(kCheckUrl, HttpResponse{204, ""});
  // A missing id must not stop the update check. It goes out without one, and nothing is stored,
  // so that a later check can still make a proper id.
  fake.random->error = "the system's random generator failed";
  ASSERT_TRUE(run_update_check(app, /*manual=*/false));
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(header(server.requests[0], "X-Zelk-Device"), "");
  EXPECT_EQ(fake.files->writes, 0);
  // The next check, with the generator back, makes and keeps one.
  fake.random->error.reset();
  ASSERT_TRUE(run_update_check(app, /*manual=*/false));
  ASSERT_EQ(server.requests.size(), 2u);
  const std::string device = fake.files->files.at(fake.files->dir.value() / "device-id");
  EXPECT_EQ(device.size(), 36u);
  EXPECT_EQ(header(server.requests[1], "X-Zelk-Device"), device);
}

TEST_F(UpdaterTest, AnAcceptedOptionalUpdateReplacesTheProgramFolderAndRestarts) {
  serve_release("0.2.4");
  answers = {true};
  ASSERT_TRUE(run_update_check(app, /*manual=*/false));

  // Downloaded (and verified) before the question.
  EXPECT_EQ(events, (std::vector<std::string>{"GET " + std::string(kCheckUrl), "GET " + std::string(kPackageUrl), "dialog"}));
  EXPECT_EQ(header(server.requests[1], "Accept"), "application/octet-stream");
  EXPECT_EQ(header(server.requests[1], "X-Zelk-Device"), header(server.requests[0], "X-Zelk-Device"));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "ZELK 업데이트");
  EXPECT_EQ(dialogs[0].message, "새 버전 0.2.4을 받아 두었어요. 지금 다시 시작해서 바꿀까요?\n\n더 빨라졌어요");
  EXPECT_EQ(dialogs[0].buttons, platform::DialogButtons::AcceptDecline);
  EXPECT_EQ(dialogs[0].accept_label, "지금 다시 시작");
  EXPECT_EQ(dialogs[0].decline_label, "나중에");

  // The folder is the new one, the new program was probed first (for its version), and the
  // previous one is kept beside it until the new one has started.
  EXPECT_EQ(installed(), "new program");
  EXPECT_EQ(testkit::read_file(program_dir / "zelk-desktop-ui.so"), "new module");
  ASSERT_EQ(beside_program().size(), 2u);
  // Fatal on failure, since the lines below index into the list.
  ASSERT_GE(fake.self_update->calls.size(), 4u);
  // The order matters: whether the folder may be replaced is asked before anything is created, and
  // the new program is probed before the exchange, so one that cannot run never takes the old
  // one's place.
  EXPECT_EQ(fake.self_update->calls[0], "check_replaceable");
  EXPECT_EQ(fake.self_update->calls[1], "make_private_dir .ZELK-0.2.4-updater-");
  EXPECT_EQ(fake.self_update->calls[2], "probe zelk-desktop");
  EXPECT_EQ(fake.self_update->calls[3], "exchange");

  // The program ends through its normal exit; the same executable starts again afterwards,
  // with the same arguments, and once it has started the previous program goes.
  EXPECT_EQ(fake.shell->exit_code, 0);
  // The restart is left as work for after the exit. The test plays the end of the program by
  // taking that work and running it.
  auto after_exit = app.take_after_exit();
  ASSERT_TRUE(after_exit);
  after_exit();
  EXPECT_EQ(fake.self_update->calls.back(),
            "start " + (program_dir / "zelk-desktop").string() + " /usr/bin/zelk-desktop --minimized");
  EXPECT_EQ(installed(), "new program");
  EXPECT_EQ(beside_program(), (std::vector<std::string>{"zelk-desktop"}));
}

TEST_F(UpdaterTest, ANewProgramThatDoesNotStartIsPutBackAndThePreviousOneTellsTheUser) {
  // Mandatory, so the update goes in although no answer is scripted.
  serve_release("0.2.4", R"("mandatory":true)");
  fake.self_update->new_program_starts = false;
  ASSERT_TRUE(run_update_check(app, false));
  // The check itself succeeded and the new program is in place. That it does not start shows only
  // when the work for after the exit runs.
  EXPECT_EQ(installed(), "new program");
  auto after_exit = app.take_after_exit();
  ASSERT_TRUE(after_exit);
  after_exit();
  // The previous program is back, nothing is left beside it, and it is started, told which
  // update was undone.
  EXPECT_EQ(installed(), "old program");
  EXPECT_EQ(testkit::read_file(program_dir / "zelk-desktop-ui.so"), "old module");
  EXPECT_EQ(beside_program(), (std::vector<std::string>{"zelk-desktop"}));
  const auto& calls = fake.self_update->calls;
  // The end of the list is what counts: a start that fails, a second exchange that swaps the
  // folders back, and the relaunch of the previous program with the undone version added.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3], "start " + (program_dir / "zelk-desktop").string() + " /usr/bin/zelk-desktop --minimized");
  EXPECT_EQ(calls[calls.size() - 2], "exchange");
  EXPECT_EQ(calls.back(),
            "relaunch " + (program_dir / "zelk-desktop").string() + " /usr/bin/zelk-desktop --minimized undone 0.2.4");
}

TEST_F(UpdaterTest, ThePreviousProgramTellsOfTheUndoneUpdateAndLeavesItAloneOnSchedule) {
  // The state of a program that was relaunched after an undone update to 0.2.4.
  fake.self_update->undone = "0.2.4";
  // The notice comes up on a task, so the test waits for it, for ten seconds at most.
  notice_undone_update(app);
  {
    std::unique_lock lock(dialog_mutex);
    ASSERT_TRUE(dialog_shown.wait_for(lock, std::chrono::seconds(10), [&] { return !dialogs.empty(); }));
  }
  EXPECT_EQ(dialogs[0].title, "ZELK 업데이트");
  EXPECT_EQ(dialogs[0].message,
            "새 버전 0.2.4이 시작되지 않아서 이전 버전으로 되돌렸어요. 지금 버전을 그대로 쓰시면 돼요.");
  EXPECT_EQ(dialogs[0].buttons, platform::DialogButtons::Ok);
  // The tasks are stopped before the test clears dialogs without the lock. The checks below run on
  // the test's own thread.
  app.tasks().stop();

  // On schedule the same version is not downloaded again in this run; asked for, it is, and a
  // newer one is on schedule too.
  dialogs.clear();
  serve_release("0.2.4");
  // One answer for the manual check of 0.2.4 and one for the scheduled check of 0.2.5. The
  // scheduled check of 0.2.4 asks nothing and uses up none.
  answers = {false, false};
  // Passing over an undone version still counts as a successful check.
  ASSERT_TRUE(run_update_check(app, false));
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(std::count(events.begin(), events.end(), "GET " + std::string(kPackageUrl)), 0);
  ASSERT_TRUE(run_update_check(app, true));
  EXPECT_EQ(dialogs.size(), 1u);
  // Without this the 0.2.4 manifest, kept as the last answer in its queue, would be served ahead
  // of 0.2.5.
  server.answers.clear();
  serve_release("0.2.5");
  ASSERT_TRUE(run_update_check(app, false));
  // The manual check's dialog and this one: the list was not cleared in between.
  EXPECT_EQ(dialogs.size(), 2u);
}

TEST_F(UpdaterTest, LeftoversBesideTheProgramFolderGoBeforeAnUpdate) {
  const fs::path parent = program_dir.parent_path();
  // One is named for the version on offer and one for an older version, with different endings:
  // the cleanup goes by the form of the name, not by the version in it.
  for (const char* name : {".ZELK-0.2.4-updater-abc123", ".ZELK-0.1.0-updater-XyZ"}) {
    fs::create_directories(parent / name / "program");
    testkit::write_file(parent / name / "program" / "zelk-desktop", "left behind");
  }
  // This folder and the file below must survive. The folder has a name of another form, and the
  // file begins like a staging folder but lacks the updater part.
  fs::create_directories(parent / "other-program");
  testkit::write_file(parent / ".ZELK-notes", "not a folder of ours");
  serve_release("0.2.4");
  // Declined, so the folder staged by this very check has to be gone as well.
  answers = {false};
  ASSERT_TRUE(run_update_check(app, false));
  auto names = beside_program();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".ZELK-notes", "other-program", "zelk-desktop"}));

  // At start, in the background: all but the folder of a check that runs; and not at all in a
  // program started by an update, whose previous version is kept there.
  fs::create_directories(parent / ".ZELK-0.2.4-updater-def456");
  fs::create_directories(parent / ".ZELK-0.2.4-updater-inuse");
  // Marks the folder as belonging to a running check, which the cleanup must leave alone.
  app.update_state().active_staging = parent / ".ZELK-0.2.4-updater-inuse";
  fake.self_update->started_by = true;
  remove_leftovers_at_start(app);
  fake.self_update->started_by = false;
  remove_leftovers_at_start(app);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The cleanup runs on a task, so the test polls for its effect. Running out of time is not
  // reported here but by the first expectation after the loop.
  while (fs::exists(parent / ".ZELK-0.2.4-updater-def456") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  app.tasks().stop();
  EXPECT_FALSE(fs::exists(parent / ".ZELK-0.2.4-updater-def456"));
  EXPECT_TRUE(fs::exists(parent / ".ZELK-0.2.4-updater-inuse"));
  EXPECT_TRUE(fs::exists(parent / "other-program"));
  fs::remove(parent / ".ZELK-0.2.4-updater-inuse");
  fake.self_update->started_by = true;
  fs::create_directories(parent / ".ZELK-0.2.4-updater-kept");
  // A second program is needed because the first one's tasks have been stopped, and a stopped
  // runner drops new tasks: a folder left in place there would prove nothing.
  ProgramState later_program{fake.platform, settings};
  App& later = later_program.app();
  remove_leftovers_at_start(later);  // spawns nothing
  later.tasks().stop();
  EXPECT_TRUE(fs::exists(parent / ".ZELK-0.2.4-updater-kept"));
}

TEST(NotesExcerptTest, LongNotesAreCutToAReadableLength) {
  std::string many_lines;
  // Thirty lines, of which the excerpt keeps fifteen.
  for (int i = 0; i < 30; ++i) many_lines += "줄 " + std::to_string(i) + "\n";
  std::string fifteen;
  // No line break after the last of the fifteen, because the ellipsis is expected directly behind
  // it.
  for (int i = 0; i < 15; ++i) fifteen += "줄 " + std::to_string(i) + (i < 14 ? "\n" : "");
  const std::string long_text(5000, 'a');
  std::string many_korean, five_hundred;
  for (int i = 0; i < 2000; ++i) many_korean += "가";
  // The limit counts characters, not bytes: each of these takes three bytes in UTF-8, so the
  // expected text is 1500 bytes long, where 500 plain letters take 500.
  for (int i = 0; i < 500; ++i) five_hundred += "가";
  // Notes of exactly 500 characters are not cut and get no ellipsis. A mebibyte of line breaks
  // shrinks to the ellipsis alone, so blank lines at the cut are dropped. The byte FF can never
  // occur in UTF-8, and the text ends in front of it.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"더 가벼워졌어요", "더 가벼워졌어요"},
      {std::string(500, 'a'), std::string(500, 'a')},
      {long_text, std::string(500, 'a') + "…"},
      {many_korean, five_hundred + "…"},  // 500 characters, never half of one
      {many_lines, fifteen + "…"},
      {std::string(1 << 20, '\n'), std::string("…")},
      {"앞\xFF뒤", "앞…"},
  };
  // Only the first 40 bytes go into the failure message, since one case is a mebibyte long.
  for (const auto& [notes, shown] : cases) EXPECT_EQ(notes_excerpt(notes), shown) << notes.substr(0, 40);
}

TEST_F(UpdaterTest, ADeclinedUpdateIsDroppedAndAskedAgainNextTime) {
  serve_release("0.2.4");
  answers = {false, false};
  // Declining is a normal outcome: the check reports success.
  ASSERT_TRUE(run_update_check(app, false));
  ASSERT_TRUE(run_update_check(app, true));
  EXPECT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(installed(), "old program");
  // No exit was asked for, and no work was left for after one.
  EXPECT_FALSE(fake.shell->exit_code);
  EXPECT_FALSE(app.take_after_exit());
  EXPECT_EQ(std::count(fake.self_update->calls.begin(), fake.self_update->calls.end(), "exchange"), 0);
  EXPECT_EQ(beside_program(), (std::vector<std::string>{"zelk-desktop"}));
  // Downloaded again for the second question.
  EXPECT_EQ(std::count(events.begin(), events.end(), "GET " + std::string(kPackageUrl)), 2);
}

TEST_F(UpdaterTest, APackageManagersInstallIsNeverDownloadedOrReplaced) {
  testkit::write_file(program_dir / std::string(kManagedMarker), "dpkg\n");
  const std::string notice =
      "새 버전 0.2.4이 나왔어요. 이 ZELK는 패키지 관리자로 설치되어 있어서 스스로 업데이트하지 않아요. "
      "패키지 관리자로 업데이트해 주세요.";
  // The mandatory flag makes no difference here: a managed install is not replaced even for a
  // required update.
  for (const char* extra : {R"("mandatory":false)", R"("mandatory":true)"}) {
    SCOPED_TRACE(extra);
    events.clear();
    dialogs.clear();
    serve_release("0.2.4", extra);
    // Scheduled: the release is seen, nothing is downloaded or said.
    ASSERT_TRUE(run_update_check(app, /*manual=*/false));
    EXPECT_EQ(events, (std::vector<std::string>{"GET " + std::string(kCheckUrl)}));
    // Manual: the user learns of the version and of the package manager; still no download.
    ASSERT_TRUE(run_update_check(app, /*manual=*/true));
    // The events are cleared once per round, not between the two checks, so the list still begins
    // with the request of the scheduled one.
    EXPECT_EQ(events, (std::vector<std::string>{"GET " + std::string(kCheckUrl), "GET " + std::string(kCheckUrl),
                                                "dialog"}));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "ZELK 업데이트");
    EXPECT_EQ(dialogs[0].message, notice);
    EXPECT_EQ(dialogs[0].buttons, platform::DialogButtons::Ok);
  }
  // Up to date is said as for any install.
  server.answers.clear();
  server.answer(kCheckUrl, HttpResponse{204, ""});
  dialogs.clear();
  ASSERT_TRUE(run_update_check(app, /*manual=*/true));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].message, "지금 최신 버전이에요 (버전 0.2.3).");

  EXPECT_EQ(installed(), "old program");
  // Empty, so not even check_replaceable was called: the marker is looked at before the install is
  // prepared in any way.
  EXPECT_TRUE(fake.self_update->calls.empty());
  EXPECT_FALSE(fake.shell->exit_code);
  EXPECT_EQ(beside_program(), (std::vector<std::string>{"zelk-desktop"}));
}

TEST(ManagedInstall, TheMarkerOrAFolderThatCannotBeLookedIntoMeansManaged) {
  testkit::TempDir dir;
  EXPECT_FALSE(is_package_managed(dir.path()));
  testkit::write_file(dir.path() / "managed-by", "dpkg\n");
  EXPECT_TRUE(is_package_managed(dir.path()));
  // Any kind of entry of that name marks it, a dangling link included (where the system lets
  // a user make links: not on Windows without the privilege).
  fs::remove(dir.path() / "managed-by");
  std::error_code link_error;
  // The target does not exist. A test that follows links would call the marker absent, so the
  // entry itself has to be looked at. The error code keeps a system that refuses links from ending
  // the test with an exception.
  fs::create_symlink("nowhere", dir.path() / "managed-by", link_error);
  if (!link_error) {
    EXPECT_TRUE(is_package_managed(dir.path()));
    fs::remove(dir.path() / "managed-by");
  }
  // A file where a folder should be: the marker cannot be there.
  testkit::write_file(dir.path() / "plain", "x");
  EXPECT_FALSE(is_package_managed(dir.path() / "plain"));
}

TEST_F(UpdaterTest, MandatoryOnlyForTheLiteralTrue) {
  struct Case {
    const char* extra;
    bool required;
  };
  // The required update last: it installs.
  const Case cases[] = {{R"("mandatory":"true")", false}, {R"("mandatory":1)", false}, {R"("mandatory":true)", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    dialogs.clear();
    server.answers.clear();
    serve_release("0.2.4", c.extra);
    answers = {false};  // the close box
    ASSERT_TRUE(run_update_check(app, false));
    ASSERT_EQ(dialogs.size(), 1u);
    if (c.required) {
      EXPECT_EQ(dialogs[0].message, "꼭 필요한 업데이트(버전 0.2.4)가 있어요. 설치하고 다시 시작할게요.\n\n더 빨라졌어요");
      EXPECT_EQ(dialogs[0].buttons, platform::DialogButtons::Single);
      EXPECT_EQ(dialogs[0].accept_label, "설치하기");
      // Closed without the button: installed all the same.
      EXPECT_EQ(installed(), "new program");
      // An exit with code 0 was asked for, as after an accepted optional update.
      EXPECT_EQ(fake.shell->exit_code, 0);
    } else {
      EXPECT_EQ(dialogs[0].buttons, platform::DialogButtons::AcceptDecline);
      EXPECT_EQ(installed(), "old program");
    }
  }
}

TEST_F(UpdaterTest, ReleaseNotesMayBeMissing) {
  const std::string pkg = new_program();
  // The manifest's other form: url and signature at the top level instead of under platforms. The
  // version's leading v is dropped, so "v0.2.4" is shown as 0.2.4. With no notes the message
  // simply ends after its two line breaks.
  nlohmann::json manifest = {{"version", "v0.2.4"}, {"url", kPackageUrl}, {"signature", key.sign(pkg)}};
  server.answer(kCheckUrl, HttpResponse{200, manifest.dump()});
  server.answer(kPackageUrl, HttpResponse{200, pkg});
  ASSERT_TRUE(run_update_check(app, false));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].message, "새 버전 0.2.4을 받아 두었어요. 지금 다시 시작해서 바꿀까요?\n\n");
}

TEST_F(UpdaterTest, FailuresChangeNothing) {
  // A second valid key pair, whose signatures do not match the public key in the settings.
  testkit::MinisignKey other;
  ASSERT_TRUE(other.ok());
  const std::string pkg = new_program();
  std::string tampered = pkg;
  // Flips one bit in the middle of the package. The length stays the same, so only the content
  // gives the change away.
  tampered[tampered.size() / 2] ^= 0x20;
  struct Case {
    const char* what;
    std::function<void()> serve;
  };
  const Case cases[] = {
      {"unreachable", [] {}},
      {"server error", [&] { server.answer(kCheckUrl, HttpResponse{503, "busy"}); }},
      {"not a manifest", [&] { server.answer(kCheckUrl, HttpResponse{200, "<html>"}); }},
      {"no package for this platform",
       [&] {
         server.answer(kCheckUrl, HttpResponse{200, R"({"version":"0.2.4","platforms":{"windows-x86_64":{"url":"https://dl.zelk.test/w.exe","signature":"s"}}})"});
       }},
      {"download refused", [&] {
         serve_release("0.2.4", R"("mandatory":true)");
         // Replaces the queue that serve_release has just filled. The manifest stays valid and
         // only the download fails.
         server.answers[kPackageUrl] = {HttpResponse{404, ""}};
       }},
      {"another key", [&] { serve_release("0.2.4", R"("mandatory":true)", pkg, other.sign(pkg, "version:0.2.4")); }},
      {"a changed byte", [&] { serve_release("0.2.4", R"("mandatory":true)", tampered, key.sign(pkg, "version:0.2.4")); }},
      {"signed for another version", [&] { serve_release("0.2.4", R"("mandatory":true)", pkg, key.sign(pkg, "version:0.2.5")); }},
      {"no program in the package",
       [&] {
         // serve_release signs whatever package it is given, so this one passes verification and
         // fails later, when no program is found in it. The same goes for the package that is not
         // a ZIP.
         const std::string other_zip = make_zip({{"readme.txt", "r"}});
         serve_release("0.2.4", R"("mandatory":true)", other_zip);
       }},
      {"not a ZIP", [&] { serve_release("0.2.4", R"("mandatory":true)", "MZ setup"); }},
      {"a package address over plain http",
       [&] {
         // All but the address is in order, the signature included, so that the refusal can only
         // come from the plain http address.
         nlohmann::json manifest = {
             {"version", "0.2.4"},
             {"mandatory", true},
             {"platforms", {{"linux-x86_64-zip", {{"url", kPlainPackageUrl}, {"signature", key.sign(pkg, "version:0.2.4")}}}}}};
         server.answer(kCheckUrl, HttpResponse{200, manifest.dump()});
         server.answer(kPlainPackageUrl, HttpResponse{200, pkg});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this a case that serves nothing, such as "unreachable", would get the answers of the
    // case before it.
    server.answers.clear();
    dialogs.clear();
    c.serve();
    // An accepting answer is ready, so no case can pass merely because the update was declined.
    answers = {true};
    EXPECT_FALSE(run_update_check(app, false));
    EXPECT_EQ(installed(), "old program");
    EXPECT_EQ(beside_program(), (std::vector<std::string>{"zelk-desktop"}));
    EXPECT_FALSE(fake.shell->exit_code);
    // A failure before the package is verified never reaches a dialog; "no program" fails in
    // the install, after the notice.
    if (std::string(c.what) != "no program in the package" && std::string(c.what) != "not a ZIP") {
      EXPECT_TRUE(dialogs.empty());
    }
  }
  // The device identifier never went out in clear.
  for (const auto& request : server.requests) EXPECT_NE(request.url, kPlainPackageUrl);
}

TEST_F(UpdaterTest, ANewProgramThatDoesNotStartIsNotSwappedIn) {
  // In turn: a failing status, the old version, a pre-release of the new one, no output, and a
  // probe that itself failed. The printed version has to match exactly: 0.2.4-rc.1 begins with
  // 0.2.4, so comparing only the beginning would let it through.
  for (auto probe : {platform::Result<platform::ProbeResult>(platform::ProbeResult{127, ""}),
                     platform::Result<platform::ProbeResult>(platform::ProbeResult{0, "zelk-desktop 0.2.3\n"}),
                     platform::Result<platform::ProbeResult>(platform::ProbeResult{0, "zelk-desktop 0.2.4-rc.1\n"}),
                     platform::Result<platform::ProbeResult>(platform::ProbeResult{0, ""}),
                     platform::Result<platform::ProbeResult>(platform::fail("did not end in time"))}) {
    // Cleared so that the count of exchanges below covers this round alone.
    fake.self_update->calls.clear();
    fake.self_update->probe_answer = probe;
    serve_release("0.2.4", R"("mandatory":true)");
    EXPECT_FALSE(run_update_check(app, false));
    EXPECT_EQ(installed(), "old program");
    EXPECT_EQ(beside_program(), (std::vector<std::string>{"zelk-desktop"}));
    EXPECT_EQ(std::count(fake.self_update->calls.begin(), fake.self_update->calls.end(), "exchange"), 0);
  }
}

TEST_F(UpdaterTest, AFolderTheUserMayNotReplaceIsNotDownloadedFor) {
  fake.self_update->replaceable_error = "belongs to another user";
  serve_release("0.2.4", R"("mandatory":true)");
  auto result = run_update_check(app, false);
  ASSERT_FALSE(result);
  // The platform's own reason must come through in the error that the check returns.
  EXPECT_NE(result.error().message.find("belongs to another user"), std::string::npos) << result.error();
  // Whether the folder may be replaced is asked after the manifest and before the download, so
  // nothing is fetched in vain.
  EXPECT_EQ(std::count(events.begin(), events.end(), "GET " + std::string(kPackageUrl)), 0);
  EXPECT_EQ(installed(), "old program");
  EXPECT_EQ(beside_program(), (std::vector<std::string>{"zelk-desktop"}));
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(UpdaterTest, AFolderTheUserCannotWriteFailsBeforeAnythingIsWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "Unix folder permissions";
#else
  if (::geteuid() == 0) {
    // root writes anywhere; the folder's parent is made to fail instead.
    fake.self_update->executable_path = fs::path("/proc/zelk-nowhere/zelk-desktop/zelk-desktop");
  } else {
    // Read and search but no write: no staging folder can be made beside the program.
    fs::permissions(program_dir.parent_path(), fs::perms(0555));
  }
  serve_release("0.2.4", R"("mandatory":true)");
  auto result = run_update_check(app, false);
  // Restored before the first assertion. A fatal one would leave the test at once, and the
  // temporary folder could not be emptied while lib is read-only.
  fs::permissions(program_dir.parent_path(), fs::perms(0755));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("cannot be updated"), std::string::npos) << result.error();
  EXPECT_EQ(installed(), "old program");
  EXPECT_FALSE(fake.shell->exit_code);
#endif
}

TEST_F(UpdaterTest, ManualChecksAreOneAtATimeAndShowTheFailureNotice) {
  // Nothing is served: the check fails and the failure notice is held open.
  hold_dialogs = true;
  // True means that the check was started. It runs on a task, where the empty queue makes its
  // request fail.
  EXPECT_TRUE(start_manual_check(app));
  {
    std::unique_lock lock(dialog_mutex);
    ASSERT_TRUE(dialog_shown.wait_for(lock, std::chrono::seconds(10), [&] { return !dialogs.empty(); }));
  }
  // Read without the lock: the only task that adds dialogs is held inside the callback.
  EXPECT_EQ(dialogs[0].message, "업데이트를 확인하지 못했어요. 인터넷 연결을 확인하고 잠시 뒤 다시 해 주세요.");
  EXPECT_EQ(dialogs[0].buttons, platform::DialogButtons::Ok);
  // Busy until the notice is closed, and a scheduled cycle is skipped meanwhile.
  EXPECT_FALSE(start_manual_check(app));
  // Asked a second time because a refused call must leave the running check's flag alone. Had the
  // first refusal cleared it, this call would start a check.
  EXPECT_FALSE(start_manual_check(app));
  {
    // Changed under the lock, so the held dialog cannot miss the change between testing its
    // condition and going to sleep.
    std::lock_guard lock(dialog_mutex);
    hold_dialogs = false;
  }
  dialog_released.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The flag falls on the task's thread some time after the dialog has returned, so it is polled.
  while (app.update_state().check_in_progress && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(app.update_state().check_in_progress);
  // The refused calls brought up no dialog of their own.
  EXPECT_EQ(dialogs.size(), 1u);
  app.tasks().stop();
}

TEST_F(UpdaterTest, TheFlagNeverOutlivesItsTask) {
  // A runner that is stopping drops the task unstarted: the flag is clear again at once.
  app.tasks().stop();
  // True although the task is dropped: the result says that no other check was running, not that
  // this one will be carried out.
  EXPECT_TRUE(start_manual_check(app));
  EXPECT_FALSE(app.update_state().check_in_progress);
}

TEST_F(UpdaterTest, TheScheduleSkipsCyclesThatFindACheckRunning) {
  std::vector<std::chrono::milliseconds> sleeps;
  server.answer(kCheckUrl, HttpResponse{204, ""});
  // Replaces real waiting. Each call records the length asked for, and the result says whether the
  // schedule goes on. Sleep 1 leads to check 1, sleep 2 raises the flag so that cycle 2 is passed
  // over, sleep 3 clears it for the next check, and sleep 4 returns false and ends the run.
  app.update_state().sleep = [&](std::chrono::milliseconds d) {
    sleeps.push_back(d);
    // During the first long sleep a manual check starts and is still running at the next cycle.
    if (sleeps.size() == 2) app.update_state().check_in_progress = true;
    if (sleeps.size() == 3) app.update_state().check_in_progress = false;
    return sleeps.size() < 4;
  };
  // Runs on the test's own thread and returns only because the sleep above finally gives false.
  run_scheduled_checks(app);
  using std::chrono::seconds;
  // Five seconds after the start, then six hours (21600 seconds) each time. A cycle that was
  // passed over is not made up for earlier.
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{seconds(5), seconds(21600), seconds(21600), seconds(21600)}));
  // Cycles 1 and 3 checked; cycle 2 found the flag set and did nothing.
  EXPECT_EQ(server.requests.size(), 2u);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_FALSE(app.update_state().check_in_progress);
}

// The check request's answers across endpoints.
TEST(CheckTest, AnswersAndEndpoints) {
  if (!testkit::kHostTools) GTEST_SKIP() << testkit::kNoHostTools;
  testkit::MinisignKey key;
  ASSERT_TRUE(key.ok());
  Settings s;
  s.version = "0.2.3";
  s.update_endpoint = "https://a.test/{{current_version}}";
  s.update_pubkey = key.public_key_setting();
  auto checker = create_checker(s, {"linux", "x86_64", "zip"}, "device");
  ASSERT_TRUE(checker);
  // The settings hold a single endpoint. The list is set directly here to test how the check moves
  // from one to the next.
  checker->endpoints = {"https://a.test/{{current_version}}", "https://b.test/{{current_version}}"};
  const std::string a = "https://a.test/0.2.3", b = "https://b.test/0.2.3";
  auto release = [](const char* version) {
    // The signature is a mere placeholder, which is enough because the check only reads the
    // manifest and compares versions.
    return HttpResponse{200, std::string(R"({"version":")") + version + R"(","url":"https://dl.test/p","signature":"s"})"};
  };
  using R = platform::Result<HttpResponse>;
  struct Case {
    const char* what;
    R first;
    R second;
    const char* outcome;  // "none", "found <version>", "error"
    // The number of requests: 1 means that the second endpoint was never tried.
    std::size_t asked;
  };
  // A 204 or a readable manifest ends the search, even if its version is not newer. Other
  // statuses, transport errors and bad manifests lead on to the next endpoint. A pre-release sorts
  // below its release, so 0.2.3-beta.1 is older than 0.2.3 and 0.2.4-beta.1 is newer. Build
  // metadata counts here: 0.2.3+1 is taken as newer, although semantic versioning ignores it in
  // precedence. A 302 is treated like any other unusable status.
  const Case cases[] = {
      {"204 ends at once", HttpResponse{204, ""}, release("9.0.0"), "none", 1},
      {"same version", release("0.2.3"), R(), "none", 1},
      {"same version with v", release("v0.2.3"), R(), "none", 1},
      {"pre-release of the same", release("0.2.3-beta.1"), R(), "none", 1},
      {"older", release("0.2.2"), R(), "none", 1},
      {"pre-release of the next", release("0.2.4-beta.1"), R(), "found 0.2.4-beta.1", 1},
      {"build metadata on the same", release("0.2.3+1"), R(), "found 0.2.3+1", 1},
      {"status error goes on", HttpResponse{500, ""}, release("0.2.4"), "found 0.2.4", 2},
      {"a bad manifest is forgotten once one is good", HttpResponse{200, "{}"}, release("0.2.4"), "found 0.2.4", 2},
      {"a bad manifest is remembered", HttpResponse{200, "{}"}, HttpResponse{404, ""}, "error", 2},
      {"a transport error is remembered", platform::fail("refused"), HttpResponse{500, ""}, "error", 2},
      {"only statuses", HttpResponse{500, ""}, HttpResponse{302, ""}, "error", 2},
      {"both name and version", HttpResponse{200, R"({"version":"1.0.0","name":"1.0.0","url":"https://x/p","signature":"s"})"},
       HttpResponse{404, ""}, "error", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each case, so that asked counts only this case's requests.
    FakeServer server;
    server.answer(a, c.first);
    server.answer(b, c.second ? c.second : platform::Result<HttpResponse>(platform::fail("refused")));
    FakeHttp http(server);
    auto outcome = check_for_update(*checker, http);
    // Three outcomes in one value: a failed result is an error, a result holding nothing means no
    // update, and otherwise it holds the release.
    std::string got = !outcome ? "error" : (!*outcome ? "none" : "found " + (*outcome)->version);
    EXPECT_EQ(got, c.outcome);
    EXPECT_EQ(server.requests.size(), c.asked);
  }
}

TEST(CheckTest, TheDeviceIdMustBeAHeaderValue) {
  if (!testkit::kHostTools) GTEST_SKIP() << testkit::kNoHostTools;
  testkit::MinisignKey key;
  ASSERT_TRUE(key.ok());
  Settings s;
  s.update_endpoint = "https://a.test/";
  s.update_pubkey = key.public_key_setting();
  // A tab and characters outside ASCII are allowed in the value, and so is an empty one.
  EXPECT_TRUE(create_checker(s, {}, "tab\tis fine, and so is 한국어"));
  EXPECT_TRUE(create_checker(s, {}, ""));
  // A line break would end the header early and turn the rest into a line of its own. Other
  // control characters and DEL are refused as well.
  for (const char* bad : {"line\nend", "cr\r", "nul\x01", "del\x7f"}) EXPECT_FALSE(create_checker(s, {}, bad)) << bad;
}

TEST(CheckTest, SettingsTheProgramRefusesToStartWith) {
  if (!testkit::kHostTools) GTEST_SKIP() << testkit::kNoHostTools;
  testkit::MinisignKey key;
  ASSERT_TRUE(key.ok());
  Settings s;
  s.update_pubkey = key.public_key_setting();
  s.update_endpoint = "https://api.zelk.kr/v1/desktop/update/{{target}}/{{arch}}/{{current_version}}";
  EXPECT_TRUE(check_update_settings(s));
  // The key is still the good one, so the refusal comes from the address alone. Below it is the
  // other way round: a good address with an unusable key.
  s.update_endpoint = "http://api.zelk.kr/v1/desktop/update/{{target}}";
  auto refused = check_update_settings(s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, platform::ErrorKind::InvalidArgument) << refused.error();
  s.update_endpoint = "https://api.zelk.kr/";
  s.update_pubkey = "bm90IGEga2V5";
  EXPECT_FALSE(check_update_settings(s));
}

// The dialog runs on the main thread; the task waits for its answer.
class MainLoopShell : public fakes::FakeShell {
 public:
  // Called from the task's thread. It only queues the work and wakes pump(), which runs it on the
  // thread that plays the main loop.
  void post_to_main(platform::MainTask task) override {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(task));
    wake.notify_all();
  }
  // Runs posted tasks on the calling thread until `done`.
  void pump(const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    while (!done()) {
      if (posted.empty()) {
        // The wait is limited because done() can become true without a post: the task's thread
        // sets its result and notifies nobody.
        wake.wait_for(lock, std::chrono::milliseconds(20));
        continue;
      }
      auto task = std::move(posted.front());
      posted.pop_front();
      // Released while the task runs. The mutex is not recursive, so a task that posts another one
      // would otherwise block on itself.
      lock.unlock();
      task();
      lock.lock();
    }
  }
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<platform::MainTask> posted;
};

TEST(ShowUpdateDialogTest, ShownOnTheMainThreadAnsweredToTheTask) {
  fakes::FakePlatform fake;
  auto shell = std::make_unique<MainLoopShell>();
  // The platform takes ownership of the shell, so the test keeps a plain pointer, valid for as
  // long as fake holds it.
  MainLoopShell* loop = shell.get();
  fake.platform.shell = std::move(shell);
  Settings s;
  s.product_name = "ZELK";
  s.version = "0.2.3";
  // Made only after the shell has been replaced, so that the program is built on a platform that
  // already has the test's main loop.
  ProgramState program(fake.platform, s);
  App& app = program.app();

  for (bool answer : {true, false}) {
    fake.dialogs->answer = answer;
    // Minus one stands for "not answered yet" and keeps the pump going. The dialog's answer then
    // becomes 1 or 0.
    std::atomic<int> result{-1};
    // show_update_dialog blocks until the main loop has run the dialog. It therefore needs a
    // thread of its own: called from here, it would wait for a pump that never starts.
    std::thread task([&] { result = show_update_dialog(app, restart_question(s, "0.2.4", "")) ? 1 : 0; });
    loop->pump([&] { return result != -1; });
    task.join();
    EXPECT_EQ(result, answer ? 1 : 0);
  }
  ASSERT_EQ(fake.dialogs->shown.size(), 2u);
  EXPECT_EQ(fake.dialogs->shown[0].title, "ZELK 업데이트");

  // A program that ends while the dialog is open stops the wait: the answer is false.
  std::atomic<int> result{-1};
  // This time nobody pumps, so the posted dialog never runs and only stop() can end the wait.
  std::thread task([&] { result = show_update_dialog(app, up_to_date_dialog(s)) ? 1 : 0; });
  // Gives the thread time to post the dialog and begin waiting before the tasks are stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  app.tasks().stop();
  task.join();
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace zelk::updater
