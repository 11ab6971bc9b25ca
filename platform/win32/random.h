// Random bytes from the system's generator (BCryptGenRandom).
#pragma once

#include <cstddef>

#include "platform/result.h"

namespace zelk::platform::win32 {

Status random_bytes(void* buffer, std::size_t size);

}  // namespace zelk::platform::win32
