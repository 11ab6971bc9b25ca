// The task runner: a fixed pool of workers over one queue. Stopping wakes every worker, every
// sleeping task and every wait for the main thread, drops what has not started and waits for
// what is running.
#include "src/base/task_runner.h"

#include <algorithm>

namespace zelk {

namespace {

// Longer sleeps would overflow the clock's arithmetic; nothing sleeps this long anyway.
constexpr std::chrono::milliseconds kLongestSleep = std::chrono::hours(24 * 365);

}  // namespace

TaskRunner::TaskRunner(std::size_t workers) {
  workers = std::max<std::size_t>(workers, 1);
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

TaskRunner::~TaskRunner() { stop(); }

void TaskRunner::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // `task` is destroyed outside the lock
    queue_.push_back(std::move(task));
  }
  // Sleeping tasks wait on the same condition, so one notification could be taken by a sleeper.
  wake_.notify_all();
}

bool TaskRunner::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, std::min(duration, kLongestSleep), [this] { return stopping_; });
  return !stopping_;
}

void TaskRunner::stop() {
  std::deque<std::function<void()>> dropped;
  std::vector<std::thread> joining;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    // A worker cannot join itself; a stop from inside a task leaves the joining to a later stop
    // from outside (the destructor at the latest).
    const auto self = std::this_thread::get_id();
    const bool on_worker =
        std::any_of(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == self; });
    if (!on_worker) joining.swap(threads_);
    // Under the runner's lock, so a wait is either entered before and woken here, or refused.
    for (MainWait* wait : waits_) {
      {
        std::lock_guard wait_lock(wait->mutex);
        wait->stopped = true;
      }
      wait->changed.notify_all();
    }
  }
  wake_.notify_all();
  dropped.clear();
  for (auto& thread : joining) thread.join();
}

bool TaskRunner::enter_wait(MainWait* wait) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  waits_.push_back(wait);
  return true;
}

void TaskRunner::leave_wait(MainWait* wait) {
  std::lock_guard lock(mutex_);
  std::erase(waits_, wait);
}

bool TaskRunner::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void TaskRunner::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace zelk
