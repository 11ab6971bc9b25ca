// The executable's part of the start-up: what it answers itself, the hand-over of a later copy,
// and the instance it hands to the program it loads.
#include <gtest/gtest.h>

#include "platform/common/instance_message.h"
#include "src/launch/launch.h"
#include "tests/fakes/fake_platform.h"

namespace zelk {
namespace {

// The instance the executable gets, recording into one that outlives it.
class ForwardingInstance final : public platform::SingleInstance {
 public:
  explicit ForwardingInstance(fakes::FakeSingleInstance& to) : to_(to) {}
  platform::Result<platform::InstanceRole> acquire(const std::string& message, const platform::HandoverPolicy& policy,
                                                   platform::IncomingMessageHandler on_message) override {
    return to_.acquire(message, policy, std::move(on_message));
  }
  void release() override { to_.release(); }

 private:
  fakes::FakeSingleInstance& to_;
};

// Counts what the executable asks of it; the program it "loads" runs `program`.
class FakeLauncher final : public platform::Launcher {
 public:
  std::vector<std::string> arguments(int argc, char** argv) override { return {argv, argv + argc}; }
  std::unique_ptr<platform::SingleInstance> single_instance(const std::string& app_id) override {
    ++instances;
    this->app_id = app_id;
    recorded.answer = role;
    return std::make_unique<ForwardingInstance>(recorded);
  }
  platform::Result<int> run_program(platform::ProgramStart& start) override {
    ++programs;
    if (!program) return platform::fail("cannot load zelk-desktop-ui.so: no such file");
    return program(start);
  }

  platform::InstanceRole role = platform::InstanceRole::First;
  std::function<int(platform::ProgramStart&)> program;
  fakes::FakeSingleInstance recorded;
  fakes::FakeSingleInstance* instance = &recorded;
  std::string app_id;
  int instances = 0;
  int programs = 0;
};

TEST(Launch, QuestionsAreAnsweredWithoutTheInstanceOrTheProgram) {
  for (const char* question : {"--version", "--help"}) {
    FakeLauncher launcher;
    testing::internal::CaptureStdout();
    EXPECT_EQ(launch(launcher, {"zelk-desktop", question}), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(out.empty()) << question;
    EXPECT_EQ(launcher.instances, 0) << question;
    EXPECT_EQ(launcher.programs, 0) << question;
  }
}

TEST(Launch, ALaterCopyHandsItsCommandLineOverAndLoadsNothing) {
  FakeLauncher launcher;
  launcher.role = platform::InstanceRole::Second;
  EXPECT_EQ(launch(launcher, {"/usr/bin/zelk-desktop", "--minimized"}), 0);
  EXPECT_EQ(launcher.programs, 0);
  EXPECT_EQ(launcher.app_id, "com.pomet.desktop");
  ASSERT_TRUE(launcher.instance->sent);
  auto message = platform::decode_instance_message(platform::kInstanceMessageKind, *launcher.instance->sent);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->args, (std::vector<std::string>{"/usr/bin/zelk-desktop", "--minimized"}));
  EXPECT_EQ(launcher.instance->policy.attempts, kHandover.attempts);
}

TEST(Launch, TheFirstCopyHandsTheProgramItsInstanceWithTheMessagesThatCameMeanwhile) {
  FakeLauncher launcher;
  std::vector<std::string> seen;
  launcher.program = [&](platform::ProgramStart& start) {
    EXPECT_EQ(start.args, (std::vector<std::string>{"zelk-desktop", "x"}));
    EXPECT_EQ(start.version, "0.2.3");
    EXPECT_NE(start.instance, nullptr);
    // A later copy's message before the program listens is kept for it.
    launcher.instance->listener({.kind = platform::kInstanceMessageKind, .bytes = "early"});
    auto role = start.instance->acquire("ignored", kHandover,
                                        [&](const platform::IncomingMessage& m) { seen.push_back(std::to_string(m.kind) + m.bytes); });
    EXPECT_EQ(role, platform::InstanceRole::First);
    launcher.instance->listener({.kind = platform::kQuitRequestKind, .bytes = ""});
    EXPECT_FALSE(launcher.instance->released);
    start.instance->release();
    EXPECT_TRUE(launcher.instance->released);
    return 7;
  };
  EXPECT_EQ(launch(launcher, {"zelk-desktop", "x"}), 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"1543early", "1544"}));
  EXPECT_EQ(launcher.instances, 1);
}

TEST(Launch, AProgramThatCannotBeLoadedIsAStartFailureThatFreesTheInstance) {
  FakeLauncher launcher;
  fakes::shown_start_failures().clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(launch(launcher, {"zelk-desktop"}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ZELK 를 시작하지 못했어요: cannot load zelk-desktop-ui.so"), std::string::npos) << err;
  EXPECT_TRUE(launcher.instance->released);
  // Shown once, under the program's name, with its cause.
  ASSERT_EQ(fakes::shown_start_failures().size(), 1u);
  EXPECT_EQ(fakes::shown_start_failures()[0].title, "ZELK");
  EXPECT_EQ(fakes::shown_start_failures()[0].text,
            "ZELK 를 시작하지 못했어요.\n\ncannot load zelk-desktop-ui.so: no such file");
}

TEST(Launch, QuestionsAndHandOversShowNoStartFailure) {
  for (const auto role : {platform::InstanceRole::First, platform::InstanceRole::Second}) {
    FakeLauncher launcher;
    launcher.role = role;
    launcher.program = [](platform::ProgramStart&) { return 0; };
    fakes::shown_start_failures().clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(launch(launcher, {"zelk-desktop", "--version"}), 0);
    EXPECT_EQ(launch(launcher, {"zelk-desktop"}), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fakes::shown_start_failures().empty());
  }
}

// The box tells the user what to do where there is something to do: a missing webview runtime,
// known by its kind (whatever the loader's words), names the runtime and the address of its
// installer; any other failure shows its cause.
TEST(StartFailureMessage, NamesTheRuntimeAndItsAddressOnlyWhenTheRuntimeIsMissing) {
  const std::string address = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
  struct Case {
    platform::Error error;
    bool runtime;
  };
  const Case cases[] = {
      {platform::Error(platform::ErrorKind::MissingRuntime, "no WebView2 runtime is installed (0x80070002)"), true},
      {platform::Error(platform::ErrorKind::MissingRuntime, "").within("window"), true},
      // The words alone do not make it one: a loader that cannot be loaded is a broken install.
      {platform::Error("no WebView2 runtime is installed"), false},
      {platform::Error(platform::ErrorKind::AccessDenied, "lock refused"), false},
  };
  for (const auto& c : cases) {
    const std::string text = start_failure_message(c.error);
    EXPECT_TRUE(text.starts_with("ZELK 를 시작하지 못했어요.\n\n")) << text;
    EXPECT_EQ(text.find("WebView2 런타임이 필요해요") != std::string::npos, c.runtime) << text;
    EXPECT_EQ(text.find(address + " 에서 설치한 뒤") != std::string::npos, c.runtime) << text;
    EXPECT_EQ(text.ends_with(c.error.message), !c.runtime) << text;
  }
}

}  // namespace
}  // namespace zelk
