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
  testing::internal::CaptureStderr();
  EXPECT_EQ(launch(launcher, {"zelk-desktop"}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ZELK 를 시작하지 못했어요: cannot load zelk-desktop-ui.so"), std::string::npos) << err;
  EXPECT_TRUE(launcher.instance->released);
}

}  // namespace
}  // namespace zelk
