// A small pool of worker threads for work that waits, with sleeps that end early at exit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zelk {

class TaskRunner {
 public:
  explicit TaskRunner(std::size_t workers = 2);
  ~TaskRunner();  // stops: pending tasks are dropped, running ones finish
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  void spawn(std::function<void()> task);

  // Sleeps up to `duration`; answers false when the runner is stopping.
  bool sleep_for(std::chrono::milliseconds duration);

  void stop();
  bool stopping() const;

 private:
  void work();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace zelk
