// Command lines as Windows splits them, and the system's random generator, also as the device
// identifier's source.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <regex>
#include <set>

#include "platform/win32/files.h"
#include "platform/win32/random.h"
#include "platform/win32/text.h"
#include "platform/win32/launch_at_login.h"
#include "src/updater/device_id.h"
#include "src/updater/installer_args.h"

namespace zelk::platform::win32 {
namespace {

std::vector<std::string> split(const std::string& line) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(widen(line).c_str(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(argv[i]));
  LocalFree(argv);
  return args;
}

// What the programs of the update and of the run value quote comes back as the same arguments.
TEST(CommandLines, WindowsSplitsThemBackIntoTheSameArguments) {
  const std::vector<std::string> args = {
      "--minimized", "", "a b", "a\tb", "/x", "a\"b", "\"", "\\\"", "say \"hi\"", "C:\\my dir\\",
      "C:\\dir\\", "a\\\\b", "a\\\\\"b c", "젤크 설치", "끝\\",
  };
  std::string installer_line = "setup.exe";
  for (const auto& arg : args) {
    installer_line.push_back(' ');  // (not " " + text: GCC 12 warns falsely about that)
    installer_line += updater::quote_argument(arg);
  }
  auto back = split(installer_line);
  ASSERT_FALSE(back.empty());
  back.erase(back.begin());
  EXPECT_EQ(back, args);

  back = split(windows_command_line("C:\\Program Files\\ZELK\\zelk-desktop.exe", args));
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.front(), "C:\\Program Files\\ZELK\\zelk-desktop.exe");
  back.erase(back.begin());
  EXPECT_EQ(back, args);
}

TEST(Random, BytesFromTheSystemGenerator) {
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    std::string bytes(32, '\0');
    ASSERT_TRUE(random_bytes(bytes.data(), bytes.size()));
    EXPECT_NE(bytes, std::string(32, '\0'));
    seen.insert(bytes);
  }
  EXPECT_EQ(seen.size(), 16u);
  EXPECT_TRUE(random_bytes(nullptr, 0));
}

TEST(Random, TheDeviceIdentifierComesFromTheSystemGenerator) {
  // A data folder of the test's own under the roaming application data.
  Win32Files files("com.pomet.desktop.device-test-" + std::to_string(GetCurrentProcessId()));
  const auto dir = files.app_data_dir();
  ASSERT_TRUE(dir) << dir.error();
  std::error_code ec;
  std::filesystem::remove_all(*dir, ec);
  Win32Random random;
  const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string first = updater::load_device_id(files, random);
  EXPECT_TRUE(std::regex_match(first, uuid_v4)) << first;
  EXPECT_EQ(files.read(*dir / "device-id", 4096).value_or("?"), first);
  EXPECT_EQ(updater::load_device_id(files, random), first);
  // Made anew, it is another.
  std::filesystem::remove(*dir / "device-id", ec);
  const std::string second = updater::load_device_id(files, random);
  EXPECT_TRUE(std::regex_match(second, uuid_v4)) << second;
  EXPECT_NE(second, first);
  std::filesystem::remove_all(*dir, ec);
}

}  // namespace
}  // namespace zelk::platform::win32
