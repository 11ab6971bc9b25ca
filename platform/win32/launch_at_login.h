// Launch at sign-in on Windows: the run value and the Explorer startup-approval value in the
// registry, machine-wide first and per user when that is refused. The logic works over a small
// registry interface, so that it runs and is tested on every platform; the Windows backend
// gives it the real registry.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launch_at_login.h"

namespace zelk {

enum class Hive { LocalMachine, CurrentUser };

enum class RegistryType { String, ExpandString, Binary, Number, Other };

struct RegistryValue {
  RegistryType type = RegistryType::String;
  std::vector<std::uint8_t> data;  // as stored: strings are UTF-16LE with their terminating NUL
  bool operator==(const RegistryValue&) const = default;
};

struct RegistryError {
  enum class Kind { NotFound, AccessDenied, Other };
  Kind kind = Kind::Other;
  std::string message;
};

template <typename T>
using RegistryResult = std::expected<T, RegistryError>;

class Registry {
 public:
  virtual ~Registry() = default;
  // NotFound when the key or the value does not exist.
  virtual RegistryResult<RegistryValue> read(Hive hive, std::string_view key, std::string_view name) = 0;
  // Opens `key` for writing, creating it first when `create_key`, and sets the value. A key that
  // does not exist and is not to be created is NotFound.
  virtual RegistryResult<void> write(Hive hive, std::string_view key, std::string_view name,
                                     const RegistryValue& value, bool create_key) = 0;
  // NotFound when the key or the value does not exist.
  virtual RegistryResult<void> remove(Hive hive, std::string_view key, std::string_view name) = 0;
};

inline constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kStartupApprovedKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The command the run value holds: the program's path in double quotation marks, then each
// argument after a blank, quoted where it holds a blank, a tab or a quotation mark.
std::string windows_command_line(std::string_view executable, const std::vector<std::string>& args);

// Whether a startup-approval value's bytes let the entry run: shorter than 8 bytes, or its last
// 8 bytes all zero.
bool startup_approved(const std::vector<std::uint8_t>& data);

// The data of a string value for `text` (UTF-8), and back; nothing for data that is not text.
std::vector<std::uint8_t> registry_string(std::string_view text);
std::optional<std::string> registry_text(const std::vector<std::uint8_t>& data);

class RegistryLaunchAtLogin final : public platform::LaunchAtLogin {
 public:
  RegistryLaunchAtLogin(Registry& registry, std::string executable_path)
      : registry_(registry), executable_(std::move(executable_path)) {}

  void configure(platform::LoginLaunch launch) override { launch_ = std::move(launch); }
  platform::Result<bool> is_enabled() override;
  platform::Status enable() override;
  platform::Status disable() override;

 private:
  RegistryResult<void> enable_under(Hive hive);

  Registry& registry_;
  std::string executable_;
  platform::LoginLaunch launch_;
};

}  // namespace zelk
