// A dropped file is checked before it is read, on real files of each kind: what is not a
// regular file (or a link to one) is never read, nor opened where that could wait; the size
// is decided on before a byte is read; a file that holds more than its size said is left out.
#include "platform/gtk/dropped_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zelk::platform::gtk {
namespace {

namespace fs = std::filesystem;
using Outcome = DroppedFile::Outcome;

class DroppedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zelk-dropped-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (socket_ >= 0) ::close(socket_);
    fs::remove_all(dir_);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  int socket_ = -1;
};

TEST_F(DroppedFileTest, OnlyRegularFilesAreOpenedAndRead) {
  const std::string text = "안녕 drop\n";
  const std::string regular = write("notes.txt", text);
  const std::string empty = write("empty", "");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_directory(path("folder"));
  fs::create_symlink("/dev/zero", path("zero-link"));
  fs::create_symlink(regular, path("regular-link"));
  fs::create_symlink(path("fifo"), path("fifo-link"));
  fs::create_symlink(path("nowhere"), path("dangling-link"));
  socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = path("socket");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string path;
    Outcome outcome;
    std::string bytes;
    bool asked;  // whether the size was asked about at all
  };
  const std::vector<Case> cases = {
      {regular, Outcome::Taken, text, true},
      {empty, Outcome::Taken, "", true},
      {path("regular-link"), Outcome::Taken, text, true},
      // A FIFO without a writer: opening it to read would wait for one for ever.
      {path("fifo"), Outcome::NotRegular, "", false},
      {path("fifo-link"), Outcome::NotRegular, "", false},
      {"/dev/zero", Outcome::NotRegular, "", false},  // endless
      {path("zero-link"), Outcome::NotRegular, "", false},
      {"/dev/tty", Outcome::NotRegular, "", false},
      {path("folder"), Outcome::NotRegular, "", false},
      {socket_path, Outcome::NotRegular, "", false},
      {path("dangling-link"), Outcome::Unreadable, "", false},
      {path("missing"), Outcome::Unreadable, "", false},
  };
  for (const auto& c : cases) {
    std::optional<std::uint64_t> asked;
    const DroppedFile got = read_dropped_file(c.path, [&](std::uint64_t size) {
      asked = size;
      return true;
    });
    EXPECT_EQ(got.outcome, c.outcome) << c.path;
    EXPECT_EQ(got.bytes, c.bytes) << c.path;
    EXPECT_EQ(asked.has_value(), c.asked) << c.path;
    if (c.asked && asked) {
      EXPECT_EQ(*asked, c.bytes.size()) << c.path;
    }
  }
}

TEST_F(DroppedFileTest, TheSizeIsDecidedOnBeforeAByteIsRead) {
  // A sparse 2 GiB file: reading it would take 2 GiB of memory.
  const std::string huge = path("huge.iso");
  { std::ofstream(huge, std::ios::binary); }
  fs::resize_file(huge, std::uint64_t{2} << 30);
  std::optional<std::uint64_t> asked;
  const DroppedFile got = read_dropped_file(huge, [&](std::uint64_t size) {
    asked = size;
    return false;
  });
  EXPECT_EQ(got.outcome, Outcome::Refused);
  EXPECT_TRUE(got.bytes.empty());
  EXPECT_EQ(asked, std::uint64_t{2} << 30);

  // With no one to decide, nothing is taken.
  EXPECT_EQ(read_dropped_file(write("small", "x"), nullptr).outcome, Outcome::Refused);
}

TEST_F(DroppedFileTest, AFileThatHoldsMoreThanItsSizeSaidIsLeftOut) {
  // A kernel file says 0 bytes and reads as many: what it said is all that is read, plus the
  // one byte that shows it was more.
  struct stat seen {};
  ASSERT_EQ(::stat("/proc/self/status", &seen), 0);
  ASSERT_TRUE(S_ISREG(seen.st_mode));
  ASSERT_EQ(seen.st_size, 0);
  const DroppedFile got = read_dropped_file("/proc/self/status", [](std::uint64_t) { return true; });
  EXPECT_EQ(got.outcome, Outcome::Changed);
  EXPECT_TRUE(got.bytes.empty());
}

}  // namespace
}  // namespace zelk::platform::gtk
