// The task runner: tasks run on the pool, sleeps and waits for the main thread end early at
// stop, stop drops what has not started and waits for what runs.
#include "src/base/task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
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

// A main thread of its own: it runs what is handed over, one at a time, until destroyed.
class MainThread {
 public:
  MainThread() : thread_([this] { loop(); }) {}
  ~MainThread() {
    hand_over({});
    thread_.join();
  }
  void hand_over(TaskRunner::MainWork work) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_all();
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void loop() {
    for (;;) {
      TaskRunner::MainWork work;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!work) return;
      work();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TaskRunner::MainWork> queue_;
  std::thread thread_;
};

// The outcome reaches the waiting task whether the work answers while it runs or later from
// another thread; only the first answer counts.
TEST(TaskRunner, WaitForMainGetsTheOutcome) {
  TaskRunner runner(1);
  MainThread main;
  const auto to_main = [&main](TaskRunner::MainWork work) { main.hand_over(std::move(work)); };
  std::thread later;
  const struct {
    const char* name;
    std::function<void(TaskRunner::Reply<int>)> work;
  } cases[] = {
      {"answered at once",
       [&](TaskRunner::Reply<int> reply) {
         EXPECT_EQ(std::this_thread::get_id(), main.id());
         reply(7);
         reply(8);
       }},
      {"answered later from elsewhere",
       [&](TaskRunner::Reply<int> reply) {
         later = std::thread([reply] {
           std::this_thread::sleep_for(20ms);
           reply(7);
           reply(8);
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<std::optional<int>> outcome;
    runner.spawn([&] { outcome.set_value(runner.wait_for_main<int>(to_main, c.work)); });
    auto future = outcome.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(future.get(), 7);
    if (later.joinable()) later.join();
  }
}

// Work the main thread never gets to: stop ends the wait with nothing, and an answer given after
// the runner is gone reaches nobody.
TEST(TaskRunner, StopEndsAWaitForMain) {
  std::mutex mutex;
  TaskRunner::MainWork kept;
  Signal handed_over;
  std::promise<std::optional<std::string>> outcome;
  {
    TaskRunner runner(1);
    runner.spawn([&] {
      outcome.set_value(runner.wait_for_main<std::string>(
          [&](TaskRunner::MainWork work) {
            std::lock_guard lock(mutex);
            kept = std::move(work);
            handed_over.set();
          },
          [](TaskRunner::Reply<std::string> reply) { reply("too late"); }));
    });
    ASSERT_TRUE(handed_over.wait());
    runner.stop();  // returns only once the task has finished
    auto future = outcome.get_future();
    ASSERT_EQ(future.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(future.get(), std::nullopt);
  }
  std::lock_guard lock(mutex);
  kept();
}

// A stopped runner hands nothing over and does not wait.
TEST(TaskRunner, WaitForMainOnAStoppedRunner) {
  TaskRunner runner(1);
  runner.stop();
  bool handed = false;
  const auto outcome = runner.wait_for_main<bool>(
      [&](TaskRunner::MainWork work) {
        handed = true;
        work();
      },
      [](TaskRunner::Reply<bool> reply) { reply(true); });
  EXPECT_EQ(outcome, std::nullopt);
  EXPECT_FALSE(handed);
}

// The hand-over may run the work before it returns (run_on_main from the main thread does):
// the outcome given then is not lost.
TEST(TaskRunner, WaitForMainWithWorkRunInline) {
  TaskRunner runner(1);
  const auto outcome = runner.wait_for_main<bool>([](TaskRunner::MainWork work) { work(); },
                                                  [](TaskRunner::Reply<bool> reply) { reply(false); });
  EXPECT_EQ(outcome, false);
}

}  // namespace
}  // namespace zelk
