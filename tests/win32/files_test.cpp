// The files facility against Wine's file system and known folders.
#include "platform/win32/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "platform/win32/known_folders.h"
#include "src/base/utf8_path.h"
#include "tests/fakes/unique_dir.h"

namespace zelk::platform::win32 {
namespace {

namespace fs = std::filesystem;

struct Scratch {
  Scratch() : dir(testkit::make_unique_dir(fs::temp_directory_path(), "zelk-files-").value()) {}
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(utf8_from_path(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Win32Files, TheDataFolderIsTheApplicationsInRoamingAppData) {
  auto roaming = roaming_app_data();
  ASSERT_TRUE(roaming) << roaming.error();
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  ASSERT_NE(appdata, nullptr);
  EXPECT_TRUE(fs::equivalent(*roaming, fs::path(appdata)));
  auto local = local_app_data();
  ASSERT_TRUE(local) << local.error();
  EXPECT_NE(*local, *roaming);

  Win32Files files("com.pomet.desktop");
  auto dir = files.app_data_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, *roaming / L"com.pomet.desktop");
  EXPECT_EQ(utf8_from_path(Win32Files("젤크").app_data_dir()->filename()), "젤크");
}

TEST(Win32Files, WritesReplaceWholeFilesAndLeaveNothingBeside) {
  Scratch scratch;
  Win32Files files("com.pomet.desktop");
  const fs::path file = scratch.dir / L"새 폴더" / L"창 상태.json";
  ASSERT_TRUE(files.write_atomically(file, "first"));
  EXPECT_EQ(files.read(file).value_or("?"), "first");
  const std::string big(3 * 1024 * 1024 + 7, 'z');
  ASSERT_TRUE(files.write_atomically(file, big));
  EXPECT_EQ(files.read(file).value_or("?"), big);
  ASSERT_TRUE(files.write_atomically(file, ""));
  EXPECT_EQ(files.read(file).value_or("?"), "");
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"창 상태.json"});

  EXPECT_FALSE(files.read(scratch.dir / "missing"));
  // A folder where the file should be: the write fails and the folder stays.
  fs::create_directory(scratch.dir / "taken");
  EXPECT_FALSE(files.write_atomically(scratch.dir / "taken", "x"));
  EXPECT_TRUE(fs::is_directory(scratch.dir / "taken"));
  EXPECT_EQ(names_in(scratch.dir), (std::vector<std::string>{"taken", "새 폴더"}));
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
  EXPECT_EQ(files.read(file).value_or("?").size(), 100002u);

  // What is there stays as it is: a file, a folder.
  EXPECT_FALSE(files.create_new(file));
  EXPECT_EQ(files.read(file).value_or("?").size(), 100002u);
  fs::create_directory(scratch.dir / "folder");
  EXPECT_FALSE(files.create_new(scratch.dir / "folder"));
  EXPECT_FALSE(files.create_new(scratch.dir / "no such folder" / "x"));
}

}  // namespace
}  // namespace zelk::platform::win32
