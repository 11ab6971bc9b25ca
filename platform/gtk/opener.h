// Opening an address with the desktop's default handler for its scheme, through GIO.
#pragma once

#include <string>

#include "platform/opener.h"

namespace zelk::platform::gtk {

class GtkOpener : public Opener {
 public:
  Status open(const std::string& uri) override;
};

}  // namespace zelk::platform::gtk
