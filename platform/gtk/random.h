// Random bytes from the kernel's generator (getrandom), which blocks only until it has been
// seeded once after boot.
#pragma once

#include "platform/random.h"

namespace zelk::platform::gtk {

class GtkRandom final : public Random {
 public:
  Status fill(std::span<std::uint8_t> bytes) override;
};

}  // namespace zelk::platform::gtk
