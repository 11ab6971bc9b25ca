// The data folder's location, the bounded read and the replacing write.
#include "platform/gtk/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <vector>

#include "tests/gtk/scratch_env.h"

namespace zelk::platform::gtk {
namespace {

// A bound no file of these tests reaches.
constexpr std::size_t kAnySize = 64 * 1024 * 1024;

using testing::mode_of;
using testing::ScratchEnv;

constexpr const char* kAppId = "com.pomet.desktop";

// Directory iteration comes in no fixed order, so the names are sorted before a test compares
// them. Names that start with a dot are listed too, so a leftover temporary file shows up in the
// result whatever it is called.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(GtkFilesDataDir, FollowsXdgConfigHomeThenHomeThenTheUserDatabase) {
  ScratchEnv env;
  GtkFiles files(kAppId);
  // The last resort when HOME gives no usable path. The entry is looked up by user id, so the
  // variables the scratch environment changes have no effect on it. The text is copied at once
  // because getpwuid returns a pointer into storage that a later call may overwrite.
  const std::string account_home = [] {
    passwd* entry = ::getpwuid(::getuid());
    return std::string(entry ? entry->pw_dir : "");
  }();
  struct Case {
    const char* name;
    // An optional without a value stands for a variable that is not set, which is a different case
    // from one set to the empty string.
    std::optional<std::string> config_home;
    std::optional<std::string> home;
    std::filesystem::path expected;
  };
  const std::vector<Case> cases = {
      {"absolute XDG_CONFIG_HOME", env.config.string(), env.home.string(), env.config / kAppId},
      {"relative XDG_CONFIG_HOME is ignored", "rel/config", env.home.string(), env.home / ".config" / kAppId},
      {"empty XDG_CONFIG_HOME is ignored", "", env.home.string(), env.home / ".config" / kAppId},
      {"no XDG_CONFIG_HOME", std::nullopt, env.home.string(), env.home / ".config" / kAppId},
      {"no HOME", std::nullopt, std::nullopt, std::filesystem::path(account_home) / ".config" / kAppId},
      {"relative HOME", std::nullopt, "somewhere", std::filesystem::path(account_home) / ".config" / kAppId},
  };
  // The same GtkFiles object serves all the cases, so the folder must be worked out from the
  // environment at each call; a value remembered from the constructor or the first call would fail
  // the later rows.
  for (const auto& c : cases) {
    env.set("XDG_CONFIG_HOME", c.config_home);
    env.set("HOME", c.home);
    auto dir = files.app_data_dir();
    ASSERT_TRUE(dir) << c.name << ": " << dir.error();
    EXPECT_EQ(*dir, c.expected) << c.name;
  }
}

TEST(GtkFilesWrite, CreatesPrivateFoldersAndReplacesTheFileLeavingNoTemporaryFile) {
  ScratchEnv env;
  GtkFiles files(kAppId);
  const auto dir = env.config / "a" / "b" / kAppId;
  const auto target = dir / ".window-state.json";
  // The folders are private whatever the process's umask says.
  const mode_t old_mask = ::umask(0);

  // With the umask at 0 the system takes no mode bits away, so the 0700 and 0600 found below must
  // be what the writer itself asked for. The umask belongs to the whole process and is put back
  // right after the write.
  ASSERT_TRUE(files.write_atomically(target, "first"));
  ::umask(old_mask);
  for (const auto& folder : {env.config / "a", env.config / "a" / "b", dir})
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  EXPECT_EQ(mode_of(env.config), 0700u) << "an existing folder keeps its mode";
  EXPECT_EQ(mode_of(target), 0600u);

  // Far more than the five bytes already there, and too long to count on a single write or read
  // call moving it whole.
  const std::string big(200000, 'x');
  ASSERT_TRUE(files.write_atomically(target, big));
  auto read = files.read(target, kAnySize);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, big);
  // Going from 200000 bytes to none shows that the content is replaced, not overwritten from the
  // start, which would leave the old tail. The fallback "?" keeps a failed read from passing for
  // an empty file.
  ASSERT_TRUE(files.write_atomically(target, ""));
  EXPECT_EQ(files.read(target, kAnySize).value_or("?"), "");
  // The whole listing is compared after three writes, so a temporary file left by one of them
  // would fail here.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{".window-state.json"});
}

TEST(GtkFilesWrite, FailureLeavesTheOldContentAndNoTemporaryFile) {
  ScratchEnv env;
  GtkFiles files(kAppId);
  const auto dir = env.config / kAppId;
  // A folder standing where the file should be cannot be replaced by a file.
  std::filesystem::create_directories(dir / "occupied" / "inside");
  // The folder holds another one, so it cannot give way as an empty folder might. The failure
  // comes late, when the new content is to take the name, so the writer has to clean up after
  // itself.
  auto blocked = files.write_atomically(dir / "occupied", "new");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().message.find("occupied"), std::string::npos) << blocked.error();
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"occupied"});

  // A file standing where a folder should be.
  ASSERT_TRUE(files.write_atomically(dir / "plain", "old"));
  // "plain" is a regular file, so it can be neither entered nor created as the parent folder of
  // "child". The attempt must not remove it to make room, which the next check confirms.
  EXPECT_FALSE(files.write_atomically(dir / "plain" / "child", "new"));
  EXPECT_EQ(files.read(dir / "plain", kAnySize).value_or("?"), "old");
  // The extra parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the comma inside the braces.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"occupied", "plain"}));
}

TEST(GtkFilesRead, ReadsWholeFilesWithZeroBytesAndNamesTheMissingOne) {
  ScratchEnv env;
  GtkFiles files(kAppId);
  const auto path = env.config / "data.bin";
  // The length 3 is given because the constructor would otherwise stop at the zero byte and keep
  // just "a". With the 70000 bytes after it the file holds 70003, which are not valid UTF-8, so
  // the read must not treat them as text.
  const std::string bytes = std::string("a\0b", 3) + std::string(70000, '\xEC');
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(files.read(path, kAnySize).value_or("?"), bytes);

  auto missing = files.read(env.config / "missing.json", kAnySize);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing.json"), std::string::npos) << missing.error();
}

// What is not a small regular file fails at once: nothing waits for a writer, nothing is read
// from a device, nothing past the bound is read.
TEST(GtkFilesRead, OnlySmallRegularFilesAreReadAndNothingWaits) {
  ScratchEnv env;
  GtkFiles files(kAppId);
  const auto dir = env.config;
  std::filesystem::create_directories(dir);
  // The bound is inclusive: "exact" has 4096 bytes and is read, "one more" has 4097 and is
  // refused.
  constexpr std::size_t kBound = 4096;
  std::ofstream(dir / "exact", std::ios::binary) << std::string(kBound, 'e');
  std::ofstream(dir / "one more", std::ios::binary) << std::string(kBound + 1, 'o');
  std::ofstream(dir / "big", std::ios::binary);
  // Growing the file gives it a size of 10 MiB without writing that much data; the size alone must
  // get it refused.
  std::filesystem::resize_file(dir / "big", 10 * 1024 * 1024);
  std::ofstream(dir / "empty", std::ios::binary);
  // Links are followed and judged by what they lead to: this one reads as 4096 bytes, while those
  // to the FIFO and the devices fail as their targets would.
  std::filesystem::create_symlink(dir / "exact", dir / "link to exact");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "fifo", dir / "link to fifo");
  std::filesystem::create_symlink("/dev/zero", dir / "link to zero");
  // Reading this device would succeed with zero bytes and look like the empty file, so the
  // expected failure proves that the kind of file is checked and not just the amount read.
  std::filesystem::create_symlink("/dev/null", dir / "link to null");
  std::filesystem::create_directory(dir / "folder");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "socket").string();
  // sun_path is a short fixed array. The strict comparison leaves room for the terminating zero,
  // which the copy below includes.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // Binding alone creates the socket's name in the folder, and that is all the case needs; nobody
  // listens or connects.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    const char* name;
    std::optional<std::size_t> size;  // what is read; nothing for a failure
  };
  const std::vector<Case> cases = {
      {"exact", kBound},         {"link to exact", kBound}, {"empty", 0},
      {"one more", std::nullopt}, {"big", std::nullopt},     {"fifo", std::nullopt},
      {"link to fifo", std::nullopt}, {"link to zero", std::nullopt}, {"link to null", std::nullopt},
      {"folder", std::nullopt},  {"socket", std::nullopt},
  };
  for (const auto& c : cases) {
    // The read runs on a thread of its own so that a read that hangs becomes a reported failure
    // after ten seconds. The lambda refers to the loop's variables, so the future must be finished
    // before the next round.
    auto pending = std::async(std::launch::async, [&] { return files.read(dir / c.name, kBound); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // A reader waiting for a FIFO's writer is let go, so that the test can end.
      const int writer = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
      ADD_FAILURE() << c.name << ": the read waited";
      pending.wait();
      if (writer >= 0) ::close(writer);
      continue;
    }
    auto read = pending.get();
    if (c.size) {
      ASSERT_TRUE(read) << c.name << ": " << read.error();
      EXPECT_EQ(read->size(), *c.size) << c.name;
    } else {
      EXPECT_FALSE(read) << c.name << " was read: " << read->size() << " bytes";
    }
  }
  ::close(listener);

  // A file whose metadata says less than it holds (as /proc's do) is not read past the bound.
  EXPECT_FALSE(files.read("/proc/self/status", 16));
}

TEST(GtkFilesCreateNew, MakesAnOwnerOnlyFileAndNeverReplacesOrFollowsWhatIsThere) {
  ScratchEnv env;
  GtkFiles files(kAppId);
  std::filesystem::create_directories(env.config);
  const auto path = env.config / "new.bin";
  auto made = files.create_new(path);
  ASSERT_TRUE(made) << made.error();
  // Two writes of different sizes must end up one after the other, and finish comes before the
  // file is read back: 6 + 70000 bytes in order.
  ASSERT_TRUE((*made)->write("first "));
  ASSERT_TRUE((*made)->write(std::string(70000, 'x')));
  ASSERT_TRUE((*made)->finish());
  EXPECT_EQ(files.read(path, kAnySize).value_or("?"), "first " + std::string(70000, 'x'));
  EXPECT_EQ(mode_of(path), 0600u);

  // A file, a folder, a link to a file and a link to nowhere: each stays as it is.
  std::filesystem::create_directory(env.config / "folder");
  std::filesystem::create_symlink(path, env.config / "link");
  std::filesystem::create_symlink(env.config / "nowhere", env.config / "dangling");
  // The dangling link is the hard case: a check that follows links would report the name as free,
  // and creating through it would make "nowhere". The check for that file after the loop rules
  // this out.
  for (const char* name : {"new.bin", "folder", "link", "dangling"}) {
    auto again = files.create_new(env.config / name);
    EXPECT_FALSE(again) << name;
  }
  EXPECT_EQ(files.read(path, kAnySize).value_or("?"), "first " + std::string(70000, 'x'));
  EXPECT_FALSE(std::filesystem::exists(env.config / "nowhere"));
}

}  // namespace
}  // namespace zelk::platform::gtk
