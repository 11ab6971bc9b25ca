// The single-instance hand-over between real processes: the first copy in the test process,
// served by the GLib main context the test iterates, and later copies in forked children.
#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/common/instance_message.h"
#include "tests/gtk/scratch_env.h"

namespace zelk::platform::gtk {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::mode_of;
using testing::ScratchEnv;

constexpr const char* kAppId = "com.pomet.desktop";
constexpr HandoverPolicy kPolicy{.attempts = 40, .retry_delay = 25ms, .send_timeout = 10000ms};

// Exit codes of a child copy.
constexpr int kChildSecond = 0;
constexpr int kChildFirst = 10;
constexpr int kChildError = 11;

// Runs a later copy in a child process; answers the pid.
pid_t start_copy(const std::string& message, HandoverPolicy policy = kPolicy) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    GtkSingleInstance copy(kAppId);
    auto role = copy.acquire(message, policy, [](const IncomingMessage&) {});
    ::_exit(!role ? kChildError : *role == InstanceRole::Second ? kChildSecond : kChildFirst);
  }
  return pid;
}

// Iterates the default main context until `done` holds (or a generous limit passes).
void iterate_until(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (!done() && std::chrono::steady_clock::now() < limit) {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
}

// Serves the main context until the child ends; answers its exit code.
int serve_until_exit(pid_t pid) {
  int status = 0;
  bool ended = false;
  iterate_until([&] {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    return ended;
  });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  std::filesystem::path lock_path() const { return env.runtime / (std::string(kAppId) + "-sim.lock"); }
  std::filesystem::path socket_path() const { return env.runtime / (std::string(kAppId) + "-sic.sock"); }

  // Becomes the first copy, recording what later copies hand over.
  void become_first(GtkSingleInstance& first) {
    // The socket carries hand-overs only.
    auto role = first.acquire("unused", kPolicy, [this](const IncomingMessage& m) {
      EXPECT_EQ(m.kind, kInstanceMessageKind);
      received.push_back(m.bytes);
    });
    ASSERT_TRUE(role) << role.error();
    ASSERT_EQ(*role, InstanceRole::First);
  }

  ScratchEnv env;
  std::vector<std::string> received;
};

TEST_F(SingleInstanceTest, LaterCopiesHandTheirMessagesOverIntactAndAnswerSecond) {
  GtkSingleInstance first(kAppId);
  become_first(first);
  EXPECT_EQ(mode_of(lock_path()) & 0777, 0600u);
  EXPECT_EQ(mode_of(socket_path()) & 0777, 0600u);

  const std::vector<std::string> messages = {
      "/home/user\0/usr/bin/zelk-desktop\0--minimized"s,
      "\xEC\xA0\x9C\xEB\xAA\xA9\0\0"s,
      "",
      // Larger than a socket buffer: the first copy reads it over several wake-ups.
      std::string(600000, 'a') + "\0end"s,
  };
  for (const auto& message : messages) {
    const pid_t child = start_copy(message);
    EXPECT_EQ(serve_until_exit(child), kChildSecond);
  }
  iterate_until([&] { return received.size() == messages.size(); });
  EXPECT_EQ(received, messages);
}

TEST_F(SingleInstanceTest, ASlowLaterCopyDoesNotHoldUpTheNextAndIsReadToItsEnd) {
  GtkSingleInstance first(kAppId);
  become_first(first);

  // A peer that connects, writes part of its message and stalls.
  int slow = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path().c_str());
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::write(slow, "partial", 7), 7);

  EXPECT_EQ(serve_until_exit(start_copy("next")), kChildSecond);
  EXPECT_EQ(received, std::vector<std::string>{"next"});

  // The rest of the slow message, then its end: it arrives whole and is acknowledged.
  ASSERT_EQ(::write(slow, " and the rest", 13), 13);
  ::shutdown(slow, SHUT_WR);
  iterate_until([&] { return received.size() == 2; });
  EXPECT_EQ(received, (std::vector<std::string>{"next", "partial and the rest"}));
  char answer = 0;
  EXPECT_EQ(::read(slow, &answer, 1), 1);
  ::close(slow);
}

TEST_F(SingleInstanceTest, AnOversizedMessageIsDroppedAndTheSenderStillEnds) {
  GtkSingleInstance first(kAppId);
  become_first(first);
  EXPECT_EQ(serve_until_exit(start_copy(std::string(GtkSingleInstance::kMaxMessageBytes + 1, 'x'))), kChildSecond);
  EXPECT_EQ(serve_until_exit(start_copy("small")), kChildSecond);
  EXPECT_EQ(received, std::vector<std::string>{"small"});
}

TEST_F(SingleInstanceTest, WithTheLockHeldAndNobodyListeningALaterCopyGivesUpAfterItsAttempts) {
  // Another copy holds the lock but has no socket (yet, or any more).
  int lock = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const pid_t child = start_copy("lost", HandoverPolicy{.attempts = 3, .retry_delay = 10ms, .send_timeout = 10000ms});
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kChildSecond);
  ::close(lock);
}

TEST_F(SingleInstanceTest, AStaleSocketFileOfACrashedCopyDoesNotBlock) {
  // A socket bound and abandoned: its file stays, nobody listens.
  int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path().c_str());
  ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(dead);
  ASSERT_TRUE(std::filesystem::exists(socket_path()));

  GtkSingleInstance first(kAppId);
  become_first(first);
  EXPECT_EQ(serve_until_exit(start_copy("after a crash")), kChildSecond);
  EXPECT_EQ(received, std::vector<std::string>{"after a crash"});
}

TEST_F(SingleInstanceTest, ReleaseRemovesTheSocketAndFreesTheInstanceForTheNextCopy) {
  {
    GtkSingleInstance first(kAppId);
    become_first(first);
    first.release();
    EXPECT_FALSE(std::filesystem::exists(socket_path()));
    // A copy started now is the first.
    EXPECT_EQ(serve_until_exit(start_copy("x")), kChildFirst);
    EXPECT_TRUE(received.empty());
  }
  GtkSingleInstance again(kAppId);
  become_first(again);
  EXPECT_EQ(serve_until_exit(start_copy("to the new first")), kChildSecond);
  EXPECT_EQ(received, std::vector<std::string>{"to the new first"});
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheFilesGoToThePrivateDataFolder) {
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  GtkSingleInstance first(kAppId);
  become_first(first);
  const auto dir = env.config / kAppId;
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / (std::string(kAppId) + "-sim.lock")) & 0777, 0600u);
  EXPECT_EQ(mode_of(dir / (std::string(kAppId) + "-sic.sock")) & 0777, 0600u);
  EXPECT_EQ(serve_until_exit(start_copy("via the data folder")), kChildSecond);
  EXPECT_EQ(received, std::vector<std::string>{"via the data folder"});
}

TEST_F(SingleInstanceTest, ALockThatCannotBeOpenedIsAnError) {
  // The lock's name is taken by a folder.
  std::filesystem::create_directory(lock_path());
  GtkSingleInstance copy(kAppId);
  auto role = copy.acquire("m", kPolicy, [](const IncomingMessage&) {});
  ASSERT_FALSE(role);
  EXPECT_NE(role.error().message.find("-sim.lock"), std::string::npos) << role.error();
}

TEST(PeerIsSameUser, AcceptsOnlyAPeerOfTheGivenUser) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(peer_is_same_user(pair[0], ::geteuid()));
  EXPECT_FALSE(peer_is_same_user(pair[0], ::geteuid() + 1));
  ::close(pair[0]);
  ::close(pair[1]);

  // Not a connected socket: no credentials, no trust.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_FALSE(peer_is_same_user(pipe_ends[0], ::geteuid()));
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  EXPECT_FALSE(peer_is_same_user(-1, ::geteuid()));
}

TEST(PeerIsSameUser, RejectsAPeerRunningAsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  ScratchEnv env;
  // A socket anyone may reach, so that only the credential check stands in the way.
  const auto path = env.root / "open.sock";
  ::chmod(env.root.c_str(), 0755);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::chmod(path.c_str(), 0777);
  ASSERT_EQ(::listen(listener, 1), 0);

  constexpr uid_t kNobody = 65534;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    char byte;
    (void)::read(fd, &byte, 1);
    ::_exit(0);
  }
  int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(peer_uid(peer), std::optional<uid_t>(kNobody));
  EXPECT_FALSE(peer_is_same_user(peer, ::geteuid()));
  EXPECT_TRUE(peer_is_same_user(peer, kNobody));
  ::close(peer);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(listener);
}

}  // namespace
}  // namespace zelk::platform::gtk
