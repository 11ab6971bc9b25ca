// The hand-over of work to the main thread: order, the wait of run_on_main and its inline run on
// the main thread, and what is left of both once the loop has ended.
#include "platform/common/main_thread_handover.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zelk::platform {
namespace {

// A main loop of the test's own on the test's thread: it sleeps until woken, then runs the queue.
class Loop {
 public:
  // Runs woken hand-overs until `done` holds (checked after each round).
  void run_until(const std::function<bool()>& done) {
    while (!done()) {
      {
        std::unique_lock lock(mutex_);
        woken_.wait(lock, [&] { return wakes_ > 0; });
        wakes_ = 0;
      }
      handover.run_queued();
    }
  }
  int wakes() {
    std::lock_guard lock(mutex_);
    return wakes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;

 public:
  MainThreadHandover handover{[this] {
    std::lock_guard lock(mutex_);
    ++wakes_;
    woken_.notify_all();
  }};
};

TEST(MainThreadHandover, WorkFromOtherThreadsRunsOnTheMainThreadInOrder) {
  Loop loop;
  const auto main_id = std::this_thread::get_id();
  std::vector<int> order;  // main thread only
  std::atomic<int> answer{-1};
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    EXPECT_FALSE(loop.handover.on_main_thread());
    for (int i = 0; i < 100; ++i)
      loop.handover.post([&, i] {
        EXPECT_EQ(std::this_thread::get_id(), main_id);
        order.push_back(i);
        // Queued while the queue runs: behind the others, in the same round or a later one.
        if (i == 0) loop.handover.post([&] { order.push_back(1000); });
      });
    loop.handover.run_on_main([&] {
      answer = static_cast<int>(order.size());
      int inline_ran = 0;
      loop.handover.run_on_main([&] { ++inline_ran; });  // on the main thread: at once
      EXPECT_EQ(inline_ran, 1);
    });
    EXPECT_GE(answer, 100);  // the wait returns after the task, which ran after all posted before
    loop.handover.post([&] { finished = true; });
  });
  EXPECT_TRUE(loop.handover.on_main_thread());
  loop.run_until([&] { return finished.load(); });
  worker.join();
  // The one queued by the first task comes after it, among or after the worker's.
  ASSERT_EQ(order.size(), 101u);
  EXPECT_EQ(order.front(), 0);
  std::erase(order, 1000);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(MainThreadHandover, ATaskThatThrowsDoesNotStopTheOthersOrReachTheWaiter) {
  Loop loop;
  std::vector<int> ran;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    loop.handover.post([] { throw std::runtime_error("posted"); });
    loop.handover.post([&] { ran.push_back(1); });
    loop.handover.run_on_main([] { throw std::runtime_error("waited for"); });  // returns
    loop.handover.post([&] {
      ran.push_back(2);
      finished = true;
    });
  });
  loop.run_until([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(MainThreadHandover, AfterTheLoopHandOversNeitherRunNorWaitUntilItStartsAgain) {
  Loop loop;
  auto held = std::make_shared<int>(0);
  bool ran = false;
  loop.handover.post([&ran, held] { ran = true; });
  loop.handover.loop_ended();
  EXPECT_TRUE(loop.handover.loop_over());
  EXPECT_EQ(held.use_count(), 1);  // what was queued is let go, not kept for ever
  loop.handover.post([&] { ran = true; });
  std::thread late([&] { loop.handover.run_on_main([&] { ran = true; }); });
  late.join();  // does not wait
  loop.handover.run_queued();
  EXPECT_FALSE(ran);

  loop.handover.loop_started();
  loop.handover.post([&] { ran = true; });
  loop.handover.run_queued();
  EXPECT_TRUE(ran);
}

TEST(MainThreadHandover, AWaitThatTheLoopsEndOvertakesReturnsAndItsTaskNeverRuns) {
  Loop loop;
  std::atomic<bool> returned{false};
  bool ran = false;
  std::thread waiter([&] {
    loop.handover.run_on_main([&] { ran = true; });
    returned = true;
  });
  while (loop.wakes() == 0) std::this_thread::yield();  // the task is queued, the caller waits
  EXPECT_FALSE(returned);
  loop.handover.loop_ended();
  waiter.join();
  EXPECT_TRUE(returned);
  loop.handover.loop_started();
  loop.handover.run_queued();
  EXPECT_FALSE(ran);
}

TEST(MainThreadHandover, ARunnerRunsOneTaskWhileTheHandOverLastsAndNothingAfter) {
  MainTask runner;
  std::vector<int> ran;
  {
    MainThreadHandover handover{[] {}};
    runner = handover.runner();
    handover.post([&] { ran.push_back(1); });
    handover.post([&] { ran.push_back(2); });
    runner();
    EXPECT_EQ(ran, (std::vector<int>{1}));  // one per wake: the loop's other sources get their turn
    runner();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    handover.post([&] { ADD_FAILURE() << "ran after the hand-over went"; });
  }
  runner();  // a wake the loop still held when the shell went
}

}  // namespace
}  // namespace zelk::platform
