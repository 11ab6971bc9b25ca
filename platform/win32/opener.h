// Opening an address with the handler Windows has for it (the system browser, the mail
// program), through the shell's "open" verb; no command line is built.
#pragma once

#include "platform/opener.h"

namespace zelk::platform::win32 {

class Win32Opener final : public Opener {
 public:
  Status open(const std::string& uri) override;
};

}  // namespace zelk::platform::win32
