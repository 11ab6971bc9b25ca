// Launch at sign-in on Windows: the registry algorithm against an in-memory registry that can
// refuse machine-wide writes, hold values of the wrong type and lack the approval key; the
// command-line quoting; the string values' encoding.
#include "platform/win32/launch_at_login.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace zelk {
namespace {

using Kind = RegistryError::Kind;
using Bytes = std::vector<std::uint8_t>;

const std::string kExe = "C:\\Program Files\\ZELK\\ZELK.exe";
const std::string kCommand = "\"C:\\Program Files\\ZELK\\ZELK.exe\" --minimized";
const Bytes kApproved12 = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// What Task Manager writes when the user disables the entry: a time in the last 8 bytes.
const Bytes kDisabledInTaskManager = {3, 0, 0, 0, 0x10, 0x2F, 0x6C, 0x8A, 0x4B, 0xD7, 0xDA, 0x01};

class MemoryRegistry : public Registry {
 public:
  using Key = std::pair<Hive, std::string>;

  RegistryResult<RegistryValue> read(Hive hive, std::string_view key, std::string_view name) override {
    if (read_failures.contains({hive, std::string(key)})) return std::unexpected(RegistryError{Kind::Other, "read failed"});
    auto k = keys.find({hive, std::string(key)});
    if (k == keys.end()) return std::unexpected(RegistryError{Kind::NotFound, "no key"});
    auto v = k->second.find(std::string(name));
    if (v == k->second.end()) return std::unexpected(RegistryError{Kind::NotFound, "no value"});
    return v->second;
  }
  RegistryResult<void> write(Hive hive, std::string_view key, std::string_view name, const RegistryValue& value,
                             bool create_key) override {
    writes.emplace_back(hive, std::string(key));
    if (hive == Hive::LocalMachine && !elevated) return std::unexpected(RegistryError{Kind::AccessDenied, "access denied"});
    if (write_failures.contains({hive, std::string(key)})) return std::unexpected(RegistryError{Kind::Other, "disk full"});
    auto k = keys.find({hive, std::string(key)});
    if (k == keys.end()) {
      if (!create_key) return std::unexpected(RegistryError{Kind::NotFound, "no key"});
      k = keys.emplace(Key{hive, std::string(key)}, std::map<std::string, RegistryValue>{}).first;
    }
    k->second[std::string(name)] = value;
    return {};
  }
  RegistryResult<void> remove(Hive hive, std::string_view key, std::string_view name) override {
    if (hive == Hive::LocalMachine && !elevated) {
      // An ordinary user cannot delete what is there; what is not there is simply missing.
      auto k = keys.find({hive, std::string(key)});
      if (k != keys.end() && k->second.contains(std::string(name)))
        return std::unexpected(RegistryError{Kind::AccessDenied, "access denied"});
    }
    if (write_failures.contains({hive, std::string(key)})) return std::unexpected(RegistryError{Kind::Other, "disk full"});
    auto k = keys.find({hive, std::string(key)});
    if (k == keys.end() || !k->second.erase(std::string(name))) return std::unexpected(RegistryError{Kind::NotFound, "no value"});
    return {};
  }

  void set(Hive hive, std::string_view key, RegistryValue value) { keys[{hive, std::string(key)}]["ZELK"] = std::move(value); }
  void make_key(Hive hive, std::string_view key) { keys[{hive, std::string(key)}]; }
  const RegistryValue* get(Hive hive, std::string_view key) {
    auto k = keys.find({hive, std::string(key)});
    if (k == keys.end()) return nullptr;
    auto v = k->second.find("ZELK");
    return v == k->second.end() ? nullptr : &v->second;
  }

  std::map<Key, std::map<std::string, RegistryValue>> keys;
  std::set<Key> read_failures;
  std::set<Key> write_failures;
  std::vector<Key> writes;
  bool elevated = false;
};

RegistryValue text(std::string_view s) { return {RegistryType::String, registry_string(s)}; }
RegistryValue binary(Bytes b) { return {RegistryType::Binary, std::move(b)}; }

class RegistryLaunchAtLoginTest : public ::testing::Test {
 protected:
  RegistryLaunchAtLoginTest() { launch.configure({.app_name = "ZELK", .args = {"--minimized"}}); }
  MemoryRegistry registry;
  RegistryLaunchAtLogin launch{registry, kExe};
};

TEST_F(RegistryLaunchAtLoginTest, AnOrdinaryUserIsRegisteredPerUser) {
  registry.make_key(Hive::CurrentUser, kStartupApprovedKey);
  ASSERT_EQ(launch.is_enabled(), false);
  ASSERT_TRUE(launch.enable());
  EXPECT_EQ(registry.get(Hive::LocalMachine, kRunKey), nullptr);
  ASSERT_NE(registry.get(Hive::CurrentUser, kRunKey), nullptr);
  EXPECT_EQ(*registry.get(Hive::CurrentUser, kRunKey), text(kCommand));
  EXPECT_EQ(*registry.get(Hive::CurrentUser, kStartupApprovedKey), binary(kApproved12));
  EXPECT_EQ(launch.is_enabled(), true);

  ASSERT_TRUE(launch.disable());
  EXPECT_EQ(registry.get(Hive::CurrentUser, kRunKey), nullptr);
  EXPECT_EQ(launch.is_enabled(), false);
  EXPECT_NE(registry.get(Hive::CurrentUser, kStartupApprovedKey), nullptr) << "disable leaves the approval value";
}

TEST_F(RegistryLaunchAtLoginTest, AnElevatedProcessIsRegisteredMachineWide) {
  registry.elevated = true;
  ASSERT_TRUE(launch.enable());
  ASSERT_NE(registry.get(Hive::LocalMachine, kRunKey), nullptr);
  EXPECT_EQ(registry.get(Hive::CurrentUser, kRunKey), nullptr);
  EXPECT_EQ(registry.get(Hive::LocalMachine, kStartupApprovedKey), nullptr) << "no approval key, none created";
  EXPECT_EQ(launch.is_enabled(), true);
}

TEST_F(RegistryLaunchAtLoginTest, WithoutTheApprovalKeyOnlyTheRunValueIsWritten) {
  ASSERT_TRUE(launch.enable());
  EXPECT_NE(registry.get(Hive::CurrentUser, kRunKey), nullptr);
  EXPECT_EQ(registry.keys.count({Hive::CurrentUser, std::string(kStartupApprovedKey)}), 0u);
}

TEST_F(RegistryLaunchAtLoginTest, OtherWriteFailuresAreTheAnswer) {
  registry.elevated = true;
  registry.write_failures.insert({Hive::LocalMachine, std::string(kRunKey)});
  auto result = launch.enable();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "HKEY_LOCAL_MACHINE: disk full");
  EXPECT_EQ(registry.get(Hive::CurrentUser, kRunKey), nullptr) << "no fallback for anything but access";

  registry.elevated = false;
  registry.write_failures = {{Hive::CurrentUser, std::string(kRunKey)}};
  result = launch.enable();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "HKEY_CURRENT_USER: disk full");
}

TEST_F(RegistryLaunchAtLoginTest, IsEnabledReadsBothHivesAndBothApprovals) {
  struct Case {
    const char* name;
    std::function<void(MemoryRegistry&)> arrange;
    std::optional<bool> expected;  // nothing: an error
  };
  const std::vector<Case> cases = {
      {"nothing", [](MemoryRegistry&) {}, false},
      {"per user, no approval values", [](MemoryRegistry& r) { r.set(Hive::CurrentUser, kRunKey, text("x")); }, true},
      {"machine-wide", [](MemoryRegistry& r) { r.set(Hive::LocalMachine, kRunKey, text("x")); }, true},
      {"an expandable string", [](MemoryRegistry& r) { r.set(Hive::CurrentUser, kRunKey, {RegistryType::ExpandString, registry_string("%P%\\z.exe")}); }, true},
      {"another program's path still counts",
       [](MemoryRegistry& r) { r.set(Hive::CurrentUser, kRunKey, text("\"D:\\old\\ZELK.exe\"")); }, true},
      {"disabled in Task Manager (user)",
       [](MemoryRegistry& r) {
         r.set(Hive::CurrentUser, kRunKey, text("x"));
         r.set(Hive::CurrentUser, kStartupApprovedKey, binary(kDisabledInTaskManager));
       },
       false},
      {"disabled in Task Manager (machine)",
       [](MemoryRegistry& r) {
         r.set(Hive::CurrentUser, kRunKey, text("x"));
         r.set(Hive::LocalMachine, kStartupApprovedKey, binary(kDisabledInTaskManager));
       },
       false},
      {"approved values",
       [](MemoryRegistry& r) {
         r.set(Hive::CurrentUser, kRunKey, text("x"));
         r.set(Hive::LocalMachine, kStartupApprovedKey, binary(kApproved12));
         r.set(Hive::CurrentUser, kStartupApprovedKey, binary({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
       },
       true},
      {"an approval shorter than 8 bytes counts as approved",
       [](MemoryRegistry& r) {
         r.set(Hive::CurrentUser, kRunKey, text("x"));
         r.set(Hive::CurrentUser, kStartupApprovedKey, binary({3, 1, 1, 1, 1, 1, 1}));
       },
       true},
      {"a number instead of text", [](MemoryRegistry& r) { r.set(Hive::CurrentUser, kRunKey, {RegistryType::Number, {1, 0, 0, 0}}); }, std::nullopt},
      {"binary instead of text", [](MemoryRegistry& r) { r.set(Hive::LocalMachine, kRunKey, binary({0x41, 0})); }, std::nullopt},
      {"text that is not UTF-16", [](MemoryRegistry& r) { r.set(Hive::CurrentUser, kRunKey, {RegistryType::String, {0x00, 0xD8, 0, 0}}); }, std::nullopt},
      {"an odd number of bytes", [](MemoryRegistry& r) { r.set(Hive::CurrentUser, kRunKey, {RegistryType::String, {0x41, 0, 0}}); }, std::nullopt},
      {"the machine's run key cannot be read",
       [](MemoryRegistry& r) {
         r.set(Hive::CurrentUser, kRunKey, text("x"));
         r.read_failures.insert({Hive::LocalMachine, std::string(kRunKey)});
       },
       std::nullopt},
      {"the user's approval key cannot be read",
       [](MemoryRegistry& r) {
         r.set(Hive::CurrentUser, kRunKey, text("x"));
         r.read_failures.insert({Hive::CurrentUser, std::string(kStartupApprovedKey)});
       },
       std::nullopt},
      {"not registered: the approvals are not read",
       [](MemoryRegistry& r) { r.read_failures.insert({Hive::CurrentUser, std::string(kStartupApprovedKey)}); }, false},
  };
  for (const auto& c : cases) {
    MemoryRegistry registry;
    c.arrange(registry);
    RegistryLaunchAtLogin local(registry, kExe);
    local.configure({.app_name = "ZELK", .args = {"--minimized"}});
    auto answer = local.is_enabled();
    if (c.expected) {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error();
      EXPECT_EQ(*answer, *c.expected) << c.name;
    } else {
      EXPECT_FALSE(answer) << c.name;
    }
  }
}

TEST_F(RegistryLaunchAtLoginTest, EnablingRepairsAWrongValueAndReapprovesADisabledEntry) {
  registry.set(Hive::CurrentUser, kRunKey, {RegistryType::Number, {1, 0, 0, 0}});
  registry.set(Hive::CurrentUser, kStartupApprovedKey, binary(kDisabledInTaskManager));
  EXPECT_FALSE(launch.is_enabled());
  ASSERT_TRUE(launch.enable());
  EXPECT_EQ(*registry.get(Hive::CurrentUser, kRunKey), text(kCommand));
  EXPECT_EQ(*registry.get(Hive::CurrentUser, kStartupApprovedKey), binary(kApproved12));
  EXPECT_EQ(launch.is_enabled(), true);
}

TEST_F(RegistryLaunchAtLoginTest, AMachineWideValueAnOrdinaryUserCannotRemoveStays) {
  registry.set(Hive::LocalMachine, kRunKey, text(kCommand));
  registry.set(Hive::CurrentUser, kRunKey, text(kCommand));
  EXPECT_TRUE(launch.disable()) << "the refusal is passed over";
  EXPECT_EQ(registry.get(Hive::CurrentUser, kRunKey), nullptr);
  EXPECT_EQ(launch.is_enabled(), true);
}

TEST_F(RegistryLaunchAtLoginTest, DisableStopsAtAFailureOfTheMachineWideValue) {
  registry.elevated = true;
  registry.set(Hive::LocalMachine, kRunKey, text(kCommand));
  registry.set(Hive::CurrentUser, kRunKey, text(kCommand));
  registry.write_failures.insert({Hive::LocalMachine, std::string(kRunKey)});
  auto result = launch.disable();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "HKEY_LOCAL_MACHINE: disk full");
  EXPECT_NE(registry.get(Hive::CurrentUser, kRunKey), nullptr) << "the user's value is not reached";

  registry.write_failures = {{Hive::CurrentUser, std::string(kRunKey)}};
  result = launch.disable();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "HKEY_CURRENT_USER: disk full");
  registry.write_failures.clear();
  EXPECT_TRUE(launch.disable());
  EXPECT_TRUE(launch.disable()) << "nothing left to remove is success";
}

TEST(WindowsCommandLine, QuotesThePathAndEachArgumentThatNeedsIt) {
  struct Case {
    std::string exe;
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {kExe, {"--minimized"}, kCommand},
      {"\"" + kExe + "\"", {"--minimized"}, kCommand},
      {"C:\\z.exe", {}, "\"C:\\z.exe\""},
      {"\"", {}, "\"\"\""},
      {"C:\\z.exe", {"a b", "tab\there", ""}, "\"C:\\z.exe\" \"a b\" \"tab\there\" \"\""},
      {"C:\\z.exe", {"say \"hi\""}, "\"C:\\z.exe\" \"say \\\"hi\\\"\""},
      {"C:\\z.exe", {"back\\slash"}, "\"C:\\z.exe\" back\\slash"},
      {"C:\\z.exe", {"a\\\"b"}, "\"C:\\z.exe\" \"a\\\\\\\"b\""},
      {"C:\\z.exe", {"C:\\dir with space\\"}, "\"C:\\z.exe\" \"C:\\dir with space\\\\\""},
      {"C:\\z.exe", {"x\\\\ y"}, "\"C:\\z.exe\" \"x\\\\ y\""},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_command_line(c.exe, c.args), c.expected) << c.expected;
}

TEST(RegistryString, IsUtf16WithItsTerminatorAndComesBack) {
  EXPECT_EQ(registry_string("A가"), (Bytes{0x41, 0, 0x00, 0xAC, 0, 0}));
  EXPECT_EQ(registry_string("\xF0\x9F\x98\x80"), (Bytes{0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
  for (const char* s : {"", "\"C:\\Program Files\\ZELK\\ZELK.exe\" --minimized", "가나다 \xF0\x9F\x98\x80"})
    EXPECT_EQ(registry_text(registry_string(s)), s);
  EXPECT_EQ(registry_text({0x41, 0}), "A");
  EXPECT_EQ(registry_text({0x41, 0, 0x42, 0}), "AB") << "a value without its terminator";
  EXPECT_FALSE(registry_text({0x00, 0xDC, 0, 0})) << "a lone low surrogate";
  EXPECT_FALSE(registry_text({0x3D, 0xD8, 0x41, 0})) << "a high surrogate without its pair";
}

}  // namespace
}  // namespace zelk
