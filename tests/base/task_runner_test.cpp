// The task runner: tasks run on the pool, sleeps end early at stop, stop drops what has not
// started and waits for what runs.
#include "src/base/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace zelk {
namespace {

using namespace std::chrono_literals;

// A one-way signal between threads. The wait has a bound only so that a fault fails the test
// instead of hanging it.
class Signal {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

TEST(TaskRunner, RunsEveryTaskOnItsWorkers) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  int done = 0;
  Signal all_done;
  {
    TaskRunner runner(3);
    for (int i = 0; i < 200; ++i) {
      runner.spawn([&] {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        if (++done == 200) all_done.set();
      });
    }
    ASSERT_TRUE(all_done.wait());
  }
  EXPECT_EQ(done, 200);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
  EXPECT_LE(threads.size(), 3u);
}

// Two tasks that each wait for the other finish only when two workers run them at once.
TEST(TaskRunner, WorkersRunTasksSideBySide) {
  TaskRunner runner(2);
  Signal first, second, both;
  std::atomic<int> finished = 0;
  runner.spawn([&] {
    first.set();
    if (second.wait() && ++finished == 2) both.set();
  });
  runner.spawn([&] {
    second.set();
    if (first.wait() && ++finished == 2) both.set();
  });
  EXPECT_TRUE(both.wait());
}

TEST(TaskRunner, SleepRunsItsCourseWhileNotStopping) {
  TaskRunner runner(1);
  EXPECT_TRUE(runner.sleep_for(1ms));
  EXPECT_TRUE(runner.sleep_for(0ms));
  EXPECT_FALSE(runner.stopping());
}

// A task asleep for an hour is woken by stop; stop then waits for it, and the task it blocked
// is dropped without running, its captures released.
TEST(TaskRunner, StopWakesSleepersAndDropsQueuedTasks) {
  TaskRunner runner(1);
  Signal sleeping;
  std::atomic<int> sleep_result = -1;
  runner.spawn([&] {
    sleeping.set();
    sleep_result = runner.sleep_for(1h) ? 1 : 0;
  });
  ASSERT_TRUE(sleeping.wait());

  auto capture = std::make_shared<int>(0);
  std::atomic<bool> ran = false;
  runner.spawn([&ran, capture] { ran = true; });
  EXPECT_EQ(capture.use_count(), 2);

  runner.stop();
  EXPECT_EQ(sleep_result, 0);  // stop returned after the sleeping task had finished
  EXPECT_FALSE(ran);
  EXPECT_EQ(capture.use_count(), 1);
  EXPECT_TRUE(runner.stopping());
  EXPECT_FALSE(runner.sleep_for(1h));
}

TEST(TaskRunner, NothingRunsAfterStopAndStopIsIdempotent) {
  TaskRunner runner(2);
  runner.stop();
  auto capture = std::make_shared<int>(0);
  runner.spawn([capture] { ADD_FAILURE() << "ran after stop"; });
  EXPECT_EQ(capture.use_count(), 1);
  runner.stop();
  EXPECT_TRUE(runner.stopping());
}  // the destructor stops once more

// A task may stop its own runner: the worker cannot join itself, so the destructor does it.
TEST(TaskRunner, StopFromInsideATask) {
  Signal stopped;
  {
    TaskRunner runner(2);
    runner.spawn([&] {
      runner.stop();
      EXPECT_TRUE(runner.stopping());
      stopped.set();
    });
    ASSERT_TRUE(stopped.wait());
  }
}

}  // namespace
}  // namespace zelk
