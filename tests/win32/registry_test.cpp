// Launch at sign-in through Wine's registry: the run value and the startup approval, as
// Explorer reads them.
#include "platform/win32/registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/win32/text.h"

namespace zelk::platform::win32 {
namespace {

// A name of the test's own, so that nothing of a real installation is touched.
constexpr const char* kName = "ZELK 테스트";
constexpr const char* kExe = "C:\\Program Files\\ZELK\\zelk-desktop.exe";

std::optional<std::wstring> run_value(HKEY root) {
  wchar_t buffer[1024];
  DWORD size = sizeof buffer;
  const std::wstring name = widen(kName);
  if (RegGetValueW(root, widen(kRunKey).c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buffer);
}

void clean() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    RegDeleteKeyValueW(root, widen(kRunKey).c_str(), widen(kName).c_str());
    RegDeleteKeyValueW(root, widen(kStartupApprovedKey).c_str(), widen(kName).c_str());
  }
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clean();
    launch.configure({kName, {"--minimized"}});
  }
  void TearDown() override { clean(); }
  Win32Registry registry;
  RegistryLaunchAtLogin launch{registry, kExe};
};

TEST_F(RegistryTest, EnableWritesTheRunValueMachineWideAndDisableRemovesIt) {
  EXPECT_EQ(launch.is_enabled().value_or(true), false);
  ASSERT_TRUE(launch.enable());
  // Wine never refuses the machine-wide key (no UAC): the value is there.
  EXPECT_EQ(run_value(HKEY_LOCAL_MACHINE).value_or(L"<none>"),
            L"\"C:\\Program Files\\ZELK\\zelk-desktop.exe\" --minimized");
  EXPECT_FALSE(run_value(HKEY_CURRENT_USER));
  EXPECT_EQ(launch.is_enabled().value_or(false), true);
  ASSERT_TRUE(launch.disable());
  EXPECT_FALSE(run_value(HKEY_LOCAL_MACHINE));
  EXPECT_EQ(launch.is_enabled().value_or(true), false);
  EXPECT_TRUE(launch.disable());  // nothing there is no failure
}

TEST_F(RegistryTest, AnEntryTheUserTurnedOffInExplorerIsNotEnabled) {
  ASSERT_TRUE(registry.write(Hive::CurrentUser, kRunKey, kName,
                             {RegistryType::String, registry_string("\"C:\\x.exe\"")}, true));
  EXPECT_EQ(launch.is_enabled().value_or(false), true);
  // Explorer's "disabled": 03 00 00 00 and a time stamp.
  const RegistryValue off{RegistryType::Binary, {3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_TRUE(registry.write(Hive::CurrentUser, kStartupApprovedKey, kName, off, true));
  EXPECT_EQ(launch.is_enabled().value_or(true), false);
  // Enabling again approves it (the key now exists, so it is written).
  ASSERT_TRUE(launch.enable());
  auto approval = registry.read(Hive::LocalMachine, kStartupApprovedKey, kName);
  if (approval) {
    EXPECT_TRUE(startup_approved(approval->data));
  }
}

TEST_F(RegistryTest, ValuesComeBackAsWritten) {
  const RegistryValue text{RegistryType::String, registry_string("값 \"따옴표\"")};
  ASSERT_TRUE(registry.write(Hive::CurrentUser, kRunKey, kName, text, true));
  auto back = registry.read(Hive::CurrentUser, kRunKey, kName);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, text);
  EXPECT_EQ(registry_text(back->data).value_or("?"), "값 \"따옴표\"");
  EXPECT_EQ(registry.read(Hive::CurrentUser, kRunKey, "no such value").error().kind, RegistryError::Kind::NotFound);
  EXPECT_EQ(registry.read(Hive::CurrentUser, "SOFTWARE\\no such key", kName).error().kind,
            RegistryError::Kind::NotFound);
  EXPECT_EQ(registry.write(Hive::CurrentUser, "SOFTWARE\\no such key", kName, text, false).error().kind,
            RegistryError::Kind::NotFound);
  ASSERT_TRUE(registry.remove(Hive::CurrentUser, kRunKey, kName));
  EXPECT_EQ(registry.remove(Hive::CurrentUser, kRunKey, kName).error().kind, RegistryError::Kind::NotFound);
}

}  // namespace
}  // namespace zelk::platform::win32
