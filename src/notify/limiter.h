// The notification rate limiter's state: the instants of recent notifications and their tags.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace zelk::notify {

class Limiter {
 public:
  using Clock = std::chrono::steady_clock;

  std::mutex mutex;
  std::deque<Clock::time_point> recent;
  std::deque<std::pair<std::string, Clock::time_point>> recent_tags;
};

}  // namespace zelk::notify
