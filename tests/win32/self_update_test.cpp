// The installer's start through ShellExecuteExW: a recording stand-in installer sees the
// setup program's parameters, Korean start-up arguments included, exactly as they were built.
#include "platform/win32/self_update.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "src/base/utf8_path.h"
#include "src/updater/installer_args.h"
#include "tests/fakes/unique_dir.h"

namespace zelk::platform::win32 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path beside_tests(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path() / name;
}

std::optional<std::vector<std::string>> wait_for_record(const fs::path& record) {
  for (int i = 0; i < 300 && !fs::exists(record); ++i) std::this_thread::sleep_for(50ms);
  if (!fs::exists(record)) return std::nullopt;
  std::ifstream in(record, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Win32SelfUpdate, TheInstallerGetsItsParametersAsBuilt) {
  Win32SelfUpdate self;
  auto temp = self.temp_dir();
  ASSERT_TRUE(temp) << temp.error();
  auto dir = self.make_private_dir(*temp, "ZELK-0.2.4-updater-");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(utf8_from_path(dir->filename()).starts_with("ZELK-0.2.4-updater-"));
  // The installer as the update stages it: in the private folder, under a Korean product name.
  const fs::path installer = *dir / path_from_utf8("젤크-0.2.4-installer.exe");
  ASSERT_TRUE(fs::copy_file(beside_tests(L"zelk_win32_recording_installer.exe"), installer));
  const fs::path record = *dir / L"기록.txt";
  SetEnvironmentVariableW(L"ZELK_RECORD", record.c_str());

  const std::vector<std::string> startup = {"--minimized", "젤크 창", "a\"b", ""};
  const auto parameters = updater::nsis_parameters(updater::InstallMode::Passive, startup, {}, "C:\\ZELK");
  ASSERT_TRUE(self.launch_installer(utf8_from_path(installer), updater::join_parameters(parameters)));
  auto seen = wait_for_record(record);
  ASSERT_TRUE(seen) << "the installer did not run";
  ASSERT_FALSE(seen->empty());
  EXPECT_EQ(utf8_from_path(path_from_utf8(seen->front()).filename()), "젤크-0.2.4-installer.exe");
  // What the setup program reads: /ARGS and then the start-up arguments, each one whole.
  EXPECT_EQ(std::vector<std::string>(seen->begin() + 1, seen->end()),
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--minimized", "젤크 창", "a\"b", "",
                                      "/D=C:\\ZELK"}));
  std::error_code ec;
  fs::remove_all(*dir, ec);
}

TEST(Win32SelfUpdate, AMissingInstallerIsAnError) {
  Win32SelfUpdate self;
  auto temp = self.temp_dir();
  ASSERT_TRUE(temp);
  auto started = self.launch_installer(utf8_from_path(*temp / "zelk-no-such-setup.exe"), "/P");
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message.find("error 2:"), std::string::npos) << started.error();  // file not found
}

TEST(Win32SelfUpdate, ThisProgramAndItsSystemRoot) {
  Win32SelfUpdate self;
  EXPECT_EQ(self.target().style, InstallStyle::RunInstaller);
  EXPECT_EQ(self.target().target, "windows");
  auto executable = self.executable();
  ASSERT_TRUE(executable);
  EXPECT_EQ(executable->filename(), L"zelk_win32_tests.exe");
  auto root = self.system_root();
  ASSERT_TRUE(root);
  EXPECT_TRUE(fs::exists(path_from_utf8(*root) / "System32"));
  // The msiexec command the update builds from it names a program that is there.
  const auto command = updater::msiexec_command(root, "C:\\x.msi", updater::InstallMode::Passive, {}, {});
  EXPECT_TRUE(fs::exists(path_from_utf8(command.program))) << command.program;
}

}  // namespace
}  // namespace zelk::platform::win32
