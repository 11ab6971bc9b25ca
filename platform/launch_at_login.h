// Launch at sign-in: whether the program is registered to start when the user signs in, and
// registering or unregistering it.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace zelk::platform {

struct LoginLaunch {
  std::string app_name;           // the registration's name as the user sees it
  std::vector<std::string> args;  // added to the program's path in the registered command
};

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  // Sets what enable() registers; called once at start-up, before anything else here.
  virtual void configure(LoginLaunch launch) = 0;
  virtual Result<bool> is_enabled() = 0;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

}  // namespace zelk::platform
