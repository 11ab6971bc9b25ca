// getrandom(2) in as many calls as it takes: one call delivers at most 32 MiB, and a signal may
// cut a call short.
#include "platform/gtk/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zelk::platform::gtk {

Status GtkRandom::fill(std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("the system's random generator failed: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(got);
  }
  return ok();
}

}  // namespace zelk::platform::gtk
