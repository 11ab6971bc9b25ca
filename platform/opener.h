// Opening an address with the desktop's default handler for it (the system browser, the mail
// program, ...). Never through a shell.
#pragma once

#include <string>

#include "platform/result.h"

namespace zelk::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open(const std::string& uri) = 0;
};

}  // namespace zelk::platform
