// The Windows registry under the small interface the launch-at-sign-in logic works over, and
// launch at sign-in over it.
#pragma once

#include <string>

#include "platform/win32/launch_at_login.h"

namespace zelk::platform::win32 {

class Win32Registry final : public Registry {
 public:
  RegistryResult<RegistryValue> read(Hive hive, std::string_view key, std::string_view name) override;
  RegistryResult<void> write(Hive hive, std::string_view key, std::string_view name, const RegistryValue& value,
                             bool create_key) override;
  RegistryResult<void> remove(Hive hive, std::string_view key, std::string_view name) override;
};

// The run-value logic over the real registry, for the program file `executable` (UTF-8).
class Win32LaunchAtLogin final : public LaunchAtLogin {
 public:
  explicit Win32LaunchAtLogin(std::string executable) : logic_(registry_, std::move(executable)) {}
  void configure(LoginLaunch launch) override { logic_.configure(std::move(launch)); }
  Result<bool> is_enabled() override { return logic_.is_enabled(); }
  Status enable() override { return logic_.enable(); }
  Status disable() override { return logic_.disable(); }

 private:
  Win32Registry registry_;
  RegistryLaunchAtLogin logic_;
};

}  // namespace zelk::platform::win32
