// The count that docks and task managers show on the program's launcher.
#pragma once

#include <cstdint>

#include "platform/result.h"

namespace zelk::platform {

class LauncherCount {
 public:
  virtual ~LauncherCount() = default;
  // Shows `count`; 0 hides the count.
  virtual Status set_count(std::int64_t count) = 0;
};

}  // namespace zelk::platform
