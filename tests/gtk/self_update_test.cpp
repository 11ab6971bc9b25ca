// The Linux self-update facility with real processes: the check-mode probe ended with its whole
// process group, the start that waits for the new program's word (it reports, it ends, it is
// silent too long), the report itself through the environment, and who may replace a folder.
#include "platform/gtk/self_update.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/gtk/scratch_env.h"

namespace zelk::platform::gtk {
namespace {

namespace fs = std::filesystem;
using testing::ScratchEnv;

fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms(0755));
  return path;
}

// Whether a process with the pid in `file` still runs (not a zombie).
bool alive(const fs::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  if (!(in >> pid) || pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  return line.substr(line.rfind(')') + 2, 1) != "Z";
}

bool gone_soon(const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (alive(file) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !alive(file);
}

TEST(GtkSelfUpdateProbe, AnswersTheCheckModeAndEndsAHangingOneWithItsChildren) {
  ScratchEnv env;
  GtkSelfUpdate self;
  const fs::path dir = env.root;
  auto answers = script(dir, "answers", "[ \"$1\" = --self-check ] && echo 'zelk-desktop 0.2.4' && exit 0\nexit 3\n");
  auto probe = self.probe_start(answers, std::chrono::seconds(10));
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(probe->exit_code, 0);
  EXPECT_EQ(probe->output, "zelk-desktop 0.2.4\n");

  // A check that hangs, with a child that would run on: both end with the time-out.
  auto hangs = script(dir, "hangs", "sleep 300 &\necho $! > \"$(dirname \"$0\")/child.pid\"\necho $$ > \"$(dirname \"$0\")/probe.pid\"\nsleep 300\n");
  auto hung = self.probe_start(hangs, std::chrono::milliseconds(1500));
  EXPECT_FALSE(hung);
  EXPECT_TRUE(gone_soon(dir / "probe.pid"));
  EXPECT_TRUE(gone_soon(dir / "child.pid"));

  // A check that ends but leaves a child behind: the child goes too.
  auto leaves = script(dir, "leaves", "sleep 300 &\necho $! > \"$(dirname \"$0\")/left.pid\"\necho 'zelk-desktop 0.2.4'\n");
  auto left = self.probe_start(leaves, std::chrono::seconds(10));
  ASSERT_TRUE(left) << left.error();
  EXPECT_TRUE(gone_soon(dir / "left.pid"));
}

TEST(GtkSelfUpdateStart, WaitsForTheWordOfTheNewProgram) {
  ScratchEnv env;
  GtkSelfUpdate self;
  const fs::path dir = env.root;
  struct Case {
    const char* what;
    std::string body;
    bool started;
  };
  const Case cases[] = {
      {"reports", "[ \"$ZELK_UPDATE_REPORT_FD\" = 3 ] && echo started >&3\n", true},
      {"ends first", "exit 1\n", false},
      {"says something else", "echo ready >&3\nsleep 5\n", false},
      {"silent too long", "echo $$ > \"$(dirname \"$0\")/silent.pid\"\nsleep 300 &\necho $! > \"$(dirname \"$0\")/silent-child.pid\"\nsleep 300\n", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A file of its own each: a shell reads its script as it goes, and one that reported may
    // still be running.
    auto program = script(dir, "program-" + std::to_string(++n), c.body);
    auto started = self.start_and_wait_started(program, {program.string()}, std::chrono::milliseconds(1500));
    EXPECT_EQ(started.has_value(), c.started);
  }
  // The silent one is ended with all it started.
  EXPECT_TRUE(gone_soon(dir / "silent.pid"));
  EXPECT_TRUE(gone_soon(dir / "silent-child.pid"));
}

TEST(GtkSelfUpdateStart, TheNewProgramTakesItsPipeAndTheUndoneVersionFromTheEnvironment) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int report = ::dup2(fds[1], 7);
  ::close(fds[1]);
  ::setenv("ZELK_UPDATE_REPORT_FD", "7", 1);
  ::setenv("ZELK_UPDATE_UNDONE", "0.2.4", 1);
  {
    GtkSelfUpdate self;
    EXPECT_EQ(std::getenv("ZELK_UPDATE_REPORT_FD"), nullptr);  // not passed on to what it starts
    EXPECT_EQ(std::getenv("ZELK_UPDATE_UNDONE"), nullptr);
    EXPECT_TRUE(self.started_by_update());
    EXPECT_EQ(self.undone_update(), "0.2.4");
    self.report_started();
    EXPECT_FALSE(self.started_by_update());
    self.report_started();  // once only
  }
  char buffer[32] = {};
  EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer), "started\n");
  EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 0);  // closed: the writer is gone
  ::close(fds[0]);
  (void)report;

  // A reader that has gone does not end the program.
  ASSERT_EQ(::pipe(fds), 0);
  ::dup2(fds[1], 7);
  ::close(fds[1]);
  ::close(fds[0]);
  ::setenv("ZELK_UPDATE_REPORT_FD", "7", 1);
  GtkSelfUpdate orphan;
  orphan.report_started();
  EXPECT_FALSE(orphan.started_by_update());
}

TEST(GtkSelfUpdateOwner, OnlyAFolderOfTheUserThroughoutMayBeReplaced) {
  ScratchEnv env;
  GtkSelfUpdate self;
  const fs::path folder = env.root / "lib" / "zelk-desktop";
  fs::create_directories(folder / "web-extension");
  std::ofstream(folder / "zelk-desktop") << "x";
  std::ofstream(folder / "web-extension" / "zelk-desktop-web.so") << "x";
  EXPECT_TRUE(self.check_replaceable(folder));
  EXPECT_FALSE(self.check_replaceable(env.root / "missing"));
  // A folder in it that its owner may not change (the previous program could not be removed
  // after the swap); a file the owner may not write is no hindrance.
  fs::permissions(folder / "zelk-desktop", fs::perms::owner_read);
  EXPECT_TRUE(self.check_replaceable(folder));
  fs::permissions(folder / "web-extension", fs::perms::owner_read | fs::perms::owner_exec);
  auto read_only = self.check_replaceable(folder);
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error().kind, platform::ErrorKind::AccessDenied) << read_only.error();
  EXPECT_NE(read_only.error().message.find("web-extension"), std::string::npos) << read_only.error();
  fs::permissions(folder / "web-extension", fs::perms::owner_all);
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to another user here";
  const uid_t nobody = 65534;
  ASSERT_EQ(::lchown((folder / "web-extension" / "zelk-desktop-web.so").c_str(), nobody, nobody), 0);
  auto one_file = self.check_replaceable(folder);
  ASSERT_FALSE(one_file);
  EXPECT_EQ(one_file.error().kind, platform::ErrorKind::AccessDenied) << one_file.error();
  ASSERT_EQ(::lchown((folder / "web-extension" / "zelk-desktop-web.so").c_str(), 0, 0), 0);
  ASSERT_EQ(::lchown(folder.c_str(), nobody, nobody), 0);
  EXPECT_FALSE(self.check_replaceable(folder));
}

}  // namespace
}  // namespace zelk::platform::gtk
