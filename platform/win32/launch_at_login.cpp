// The registry algorithm for launch at sign-in, and the command line it stores.
#include "platform/win32/launch_at_login.h"

#include <algorithm>
#include <optional>

#include "platform/common/windows_arguments.h"
#include "platform/win32/utf16.h"

namespace zelk {

namespace {

using Kind = RegistryError::Kind;

// Explorer's "enabled" marker: the first byte 2, the time of the last change (none) after it.
const std::vector<std::uint8_t> kApprovedValue = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::string hive_name(Hive hive) { return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

std::unexpected<platform::Error> failure(const RegistryError& error, Hive hive) {
  return platform::fail(hive_name(hive) + ": " + error.message);
}

// The run value under `hive`: nothing when it does not exist, an error when it cannot be read or
// is not text.
platform::Result<bool> run_value_exists(Registry& registry, Hive hive, std::string_view name) {
  auto value = registry.read(hive, kRunKey, name);
  if (!value) {
    if (value.error().kind == Kind::NotFound) return false;
    return failure(value.error(), hive);
  }
  if (value->type != RegistryType::String && value->type != RegistryType::ExpandString)
    return platform::fail(hive_name(hive) + ": the run value is not a string");
  if (!registry_text(value->data)) return platform::fail(hive_name(hive) + ": the run value is not valid text");
  return true;
}

platform::Result<bool> approved_under(Registry& registry, Hive hive, std::string_view name) {
  auto value = registry.read(hive, kStartupApprovedKey, name);
  if (!value) {
    if (value.error().kind == Kind::NotFound) return true;
    return failure(value.error(), hive);
  }
  return startup_approved(value->data);
}

}  // namespace

std::string windows_command_line(std::string_view executable, const std::vector<std::string>& args) {
  if (executable.size() >= 2 && executable.front() == '"' && executable.back() == '"')
    executable = executable.substr(1, executable.size() - 2);
  std::string line = "\"";
  line += executable;
  line += '"';
  for (const auto& arg : args) {
    line.push_back(' ');
    platform::append_windows_argument(line, arg, " \t\"");
  }
  return line;
}

bool startup_approved(const std::vector<std::uint8_t>& data) {
  if (data.size() < 8) return true;
  return std::all_of(data.end() - 8, data.end(), [](std::uint8_t b) { return b == 0; });
}

std::vector<std::uint8_t> registry_string(std::string_view text) {
  std::u16string units = platform::win32::utf16_from_utf8(text);
  units.push_back(0);
  std::vector<std::uint8_t> data;
  for (const char16_t u : units) {
    data.push_back(static_cast<std::uint8_t>(u & 0xFF));
    data.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return data;
}

std::optional<std::string> registry_text(const std::vector<std::uint8_t>& data) {
  if (data.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  for (std::size_t i = 0; i < data.size(); i += 2)
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  // The terminating NUL (a value may also lack it, or carry more than one).
  while (!units.empty() && units.back() == 0) units.pop_back();
  return platform::win32::utf8_from_utf16(units);
}

platform::Result<bool> RegistryLaunchAtLogin::is_enabled() {
  const std::string& name = launch_.app_name;
  auto exists = run_value_exists(registry_, Hive::LocalMachine, name);
  if (!exists) return exists;
  if (!*exists) {
    exists = run_value_exists(registry_, Hive::CurrentUser, name);
    if (!exists || !*exists) return exists;
  }
  auto machine = approved_under(registry_, Hive::LocalMachine, name);
  if (!machine || !*machine) return machine;
  return approved_under(registry_, Hive::CurrentUser, name);
}

RegistryResult<void> RegistryLaunchAtLogin::enable_under(Hive hive) {
  const RegistryValue run{.type = RegistryType::String,
                          .data = registry_string(windows_command_line(executable_, launch_.args))};
  if (auto written = registry_.write(hive, kRunKey, launch_.app_name, run, /*create_key=*/true); !written)
    return written;
  const RegistryValue approval{.type = RegistryType::Binary, .data = kApprovedValue};
  auto approved = registry_.write(hive, kStartupApprovedKey, launch_.app_name, approval, /*create_key=*/false);
  // Without the approval key Explorer has nothing to say about the entry.
  if (!approved && approved.error().kind == Kind::NotFound) return {};
  return approved;
}

platform::Status RegistryLaunchAtLogin::enable() {
  auto machine = enable_under(Hive::LocalMachine);
  if (machine) return platform::ok();
  if (machine.error().kind != Kind::AccessDenied) return failure(machine.error(), Hive::LocalMachine);
  auto user = enable_under(Hive::CurrentUser);
  if (!user) return failure(user.error(), Hive::CurrentUser);
  return platform::ok();
}

platform::Status RegistryLaunchAtLogin::disable() {
  auto machine = registry_.remove(Hive::LocalMachine, kRunKey, launch_.app_name);
  if (!machine && machine.error().kind != Kind::NotFound && machine.error().kind != Kind::AccessDenied)
    return failure(machine.error(), Hive::LocalMachine);
  auto user = registry_.remove(Hive::CurrentUser, kRunKey, launch_.app_name);
  if (!user && user.error().kind != Kind::NotFound) return failure(user.error(), Hive::CurrentUser);
  return platform::ok();
}

}  // namespace zelk
