// What the unread badge shows, and the count asked for that the main loop's next turn will show.
#pragma once

#include <cstdint>
#include <mutex>

namespace zelk::notify {

struct BadgeState {
  std::mutex mutex;
  // Counts as shown (0 to 99; 0 is no badge). The program starts without one.
  std::int64_t shown = 0;
  std::int64_t wanted = 0;
  bool update_queued = false;
};

}  // namespace zelk::notify
