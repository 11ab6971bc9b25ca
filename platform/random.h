// Random bytes from the operating system's cryptographic generator.
#pragma once

#include <cstdint>
#include <span>

#include "platform/result.h"

namespace zelk::platform {

class Random {
 public:
  virtual ~Random() = default;
  // Fills `bytes` with fresh random bytes; fails (with the system's reason) when the generator
  // cannot deliver them, and then nothing in `bytes` is to be used.
  virtual Status fill(std::span<std::uint8_t> bytes) = 0;
};

}  // namespace zelk::platform
