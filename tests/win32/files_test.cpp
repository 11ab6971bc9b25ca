// The files facility against Wine's file system and known folders.
#include "platform/win32/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/error_text.h"
#include "platform/win32/handle.h"
#include "platform/win32/known_folders.h"
#include "src/base/utf8_path.h"
#include "tests/fakes/unique_dir.h"

namespace zelk::platform::win32 {
namespace {

// A bound no file of these tests reaches.
constexpr std::size_t kAnySize = 64 * 1024 * 1024;

namespace fs = std::filesystem;

// A folder of its own for one test, removed with everything in it at the end. Declare it before
// anything that holds a file inside it open: locals are destroyed in reverse order, and Windows
// normally refuses to delete a file that is still open.
struct Scratch {
  Scratch() : dir(testkit::make_unique_dir(fs::temp_directory_path(), "zelk-files-").value()) {}
  ~Scratch() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, since an exception leaving a
    // destructor would end the whole test program.
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(utf8_from_path(entry.path().filename()));
  // Directory iteration has no promised order. Sorting is by UTF-8 bytes, so "taken" comes before
  // "새 폴더" in the expected lists.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Win32Files, TheDataFolderIsTheApplicationsInRoamingAppData) {
  auto roaming = roaming_app_data();
  ASSERT_TRUE(roaming) << roaming.error();
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  // Must precede the path built from it, as _wgetenv returns null for an unset variable.
  ASSERT_NE(appdata, nullptr);
  // Compares the folders themselves rather than their spelling, so a difference in case or
  // separators does not matter.
  EXPECT_TRUE(fs::equivalent(*roaming, fs::path(appdata)));
  auto local = local_app_data();
  ASSERT_TRUE(local) << local.error();
  EXPECT_NE(*local, *roaming);

  Win32Files files("com.pomet.desktop");
  auto dir = files.app_data_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, *roaming / L"com.pomet.desktop");
  // A Korean identifier must come back unchanged from its trip through the wide-character path.
  EXPECT_EQ(utf8_from_path(Win32Files("젤크").app_data_dir()->filename()), "젤크");
}

TEST(Win32Files, WritesReplaceWholeFilesAndLeaveNothingBeside) {
  Scratch scratch;
  Win32Files files("com.pomet.desktop");
  // The parent folder does not exist yet, so the first write has to create it.
  const fs::path file = scratch.dir / L"새 폴더" / L"창 상태.json";
  ASSERT_TRUE(files.write_atomically(file, "first"));
  EXPECT_EQ(files.read(file, kAnySize).value_or("?"), "first");
  // 3145735 bytes: far longer than "first", and the odd 7 keeps it from being a multiple of any
  // even block size.
  const std::string big(3 * 1024 * 1024 + 7, 'z');
  ASSERT_TRUE(files.write_atomically(file, big));
  EXPECT_EQ(files.read(file, kAnySize).value_or("?"), big);
  // Going from the large text to nothing shows that no tail of the old contents survives. The "?"
  // fallback below keeps a failed read from passing as an empty file.
  ASSERT_TRUE(files.write_atomically(file, ""));
  EXPECT_EQ(files.read(file, kAnySize).value_or("?"), "");
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"창 상태.json"});

  EXPECT_FALSE(files.read(scratch.dir / "missing", kAnySize));
  // A folder where the file should be: the write fails and the folder stays.
  fs::create_directory(scratch.dir / "taken");
  EXPECT_FALSE(files.write_atomically(scratch.dir / "taken", "x"));
  EXPECT_TRUE(fs::is_directory(scratch.dir / "taken"));
  // The refused write, too, must leave no temporary file behind.
  EXPECT_EQ(names_in(scratch.dir), (std::vector<std::string>{"taken", "새 폴더"}));
}

// What is not a small file on the disk fails at once: nothing past the bound is read, and a
// folder, a device or a pipe is not read as a file.
TEST(Win32Files, OnlySmallFilesOnTheDiskAreRead) {
  Scratch scratch;
  Win32Files files("com.pomet.desktop");
  // The bound is inclusive: 4096 bytes are read, 4097 are refused.
  constexpr std::size_t kBound = 4096;
  ASSERT_TRUE(files.write_atomically(scratch.dir / "exact", std::string(kBound, 'e')));
  ASSERT_TRUE(files.write_atomically(scratch.dir / "one more", std::string(kBound + 1, 'o')));
  ASSERT_TRUE(files.write_atomically(scratch.dir / "big", std::string(10 * 1024 * 1024, 'b')));
  ASSERT_TRUE(files.write_atomically(scratch.dir / "empty", ""));
  fs::create_directory(scratch.dir / "folder");
  // The process id keeps test programs running at the same time from claiming the same pipe name.
  const std::wstring pipe_name = L"\\\\.\\pipe\\zelk-files-test-" + std::to_wstring(GetCurrentProcessId());
  // Nobody ever writes to this pipe and it is in blocking mode, so code that tried to read it as a
  // file could hang instead of failing.
  UniqueHandle pipe = own_file(CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                                4096, 4096, 0, nullptr));
  ASSERT_TRUE(pipe) << error_text(GetLastError());

  struct Case {
    fs::path path;
    std::optional<std::size_t> size;  // what is read; nothing for a failure
  };
  // NUL is the subtle case: reading it yields end of file at once, so without a check of what was
  // opened it would look like the empty file, which must succeed.
  const std::vector<Case> cases = {
      {scratch.dir / "exact", kBound},        {scratch.dir / "empty", 0},
      {scratch.dir / "one more", std::nullopt}, {scratch.dir / "big", std::nullopt},
      {scratch.dir / "folder", std::nullopt},   {fs::path(pipe_name), std::nullopt},
      {fs::path(L"\\\\.\\NUL"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = files.read(c.path, kBound);
    // Tests whether a size is given, not whether it is nonzero, so the empty file's 0 still counts
    // as an expected success.
    if (c.size) {
      ASSERT_TRUE(read) << utf8_from_path(c.path) << ": " << read.error();
      EXPECT_EQ(read->size(), *c.size) << utf8_from_path(c.path);
    } else {
      EXPECT_FALSE(read) << utf8_from_path(c.path) << " was read: " << read->size() << " bytes";
    }
  }
}

TEST(Win32Files, NewFilesNeverReplaceWhatIsThere) {
  Scratch scratch;
  Win32Files files("com.pomet.desktop");
  const fs::path file = scratch.dir / L"설치.exe";
  auto made = files.create_new(file);
  ASSERT_TRUE(made) << made.error();
  ASSERT_TRUE((*made)->write("MZ"));
  ASSERT_TRUE((*made)->write(std::string(100000, 'x')));
  ASSERT_TRUE((*made)->finish());
  // 2 bytes of "MZ" plus 100000 show that the second write continued after the first.
  EXPECT_EQ(files.read(file, kAnySize).value_or("?").size(), 100002u);

  // What is there stays as it is: a file, a folder.
  EXPECT_FALSE(files.create_new(file));
  // The size is read again because an attempt that reported failure could still have truncated the
  // file.
  EXPECT_EQ(files.read(file, kAnySize).value_or("?").size(), 100002u);
  fs::create_directory(scratch.dir / "folder");
  EXPECT_FALSE(files.create_new(scratch.dir / "folder"));
  // Unlike write_atomically, create_new does not make a missing parent folder.
  EXPECT_FALSE(files.create_new(scratch.dir / "no such folder" / "x"));
}

}  // namespace
}  // namespace zelk::platform::win32
