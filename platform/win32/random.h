// Random bytes from the system's generator (BCryptGenRandom).
#pragma once

#include <cstddef>

#include "platform/random.h"
#include "platform/result.h"

namespace zelk::platform::win32 {

Status random_bytes(void* buffer, std::size_t size);

// The facility over random_bytes.
class Win32Random final : public Random {
 public:
  Status fill(std::span<std::uint8_t> bytes) override { return random_bytes(bytes.data(), bytes.size()); }
};

}  // namespace zelk::platform::win32
