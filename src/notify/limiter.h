// The notification rate limiter's state: the instants of recent notifications and their tags.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace zelk::notify {

class Limiter {
 public:
  using Clock = std::chrono::steady_clock;

  Limiter() = default;
  // With a clock of its own (tests; a benchmark build). Set once, before first use.
  explicit Limiter(std::function<Clock::time_point()> clock) : clock_(std::move(clock)) {}

  Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }

  std::mutex mutex;
  std::deque<Clock::time_point> recent;
  std::deque<std::pair<std::string, Clock::time_point>> recent_tags;

 private:
  std::function<Clock::time_point()> clock_;
};

}  // namespace zelk::notify
