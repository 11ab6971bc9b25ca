// Keeps a task runner's workers busy until released (at the latest when it goes), so that work
// spawned meanwhile waits in the queue while a test looks at what was done before it ran.
#pragma once

#include <condition_variable>
#include <mutex>

#include "src/base/task_runner.h"

namespace zelk::fakes {

class BusyWorkers {
 public:
  // More tasks than the runner has workers, so that all of them are taken.
  explicit BusyWorkers(TaskRunner& tasks, int count = 16) {
    for (int i = 0; i < count; ++i) {
      tasks.spawn([this] {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return open_; });
      });
    }
  }
  ~BusyWorkers() { release(); }
  BusyWorkers(const BusyWorkers&) = delete;
  BusyWorkers& operator=(const BusyWorkers&) = delete;

  void release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

}  // namespace zelk::fakes
