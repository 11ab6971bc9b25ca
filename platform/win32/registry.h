// The Windows registry under the small interface the launch-at-sign-in logic works over.
#pragma once

#include "platform/win32/launch_at_login.h"

namespace zelk::platform::win32 {

class Win32Registry final : public Registry {
 public:
  RegistryResult<RegistryValue> read(Hive hive, std::string_view key, std::string_view name) override;
  RegistryResult<void> write(Hive hive, std::string_view key, std::string_view name, const RegistryValue& value,
                             bool create_key) override;
  RegistryResult<void> remove(Hive hive, std::string_view key, std::string_view name) override;
};

}  // namespace zelk::platform::win32
