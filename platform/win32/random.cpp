// Random bytes from the system-preferred generator of CNG.
#include "platform/win32/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <string>

namespace zelk::platform::win32 {

Status random_bytes(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return fail("the system's random generator failed: " + std::to_string(status));
    out += chunk;
    size -= chunk;
  }
  return ok();
}

}  // namespace zelk::platform::win32
