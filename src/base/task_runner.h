// A small pool of worker threads for work that waits, with sleeps and waits for the main thread
// that end early at exit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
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

  // Work for the main thread, and the shell's way of getting it there (post_to_main, or
  // run_on_main where the work must have run before the wait begins).
  using MainWork = std::function<void()>;
  using HandOver = std::function<void(MainWork)>;
  template <typename T>
  using Reply = std::function<void(T)>;

  // For a task: hands `work` over with `hand_over` and waits for the outcome the work gives its
  // reply (from any thread, at once or much later; the first one counts). A stop ends the wait
  // at once, with nothing; a runner that is stopping already hands nothing over. The reply may
  // outlive the wait and the runner: it then reaches nobody.
  template <typename T>
  std::optional<T> wait_for_main(const HandOver& hand_over, std::function<void(Reply<T>)> work);

  void stop();
  bool stopping() const;

 private:
  // What one wait for the main thread shares with its reply and with stop.
  struct MainWait {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
  };
  // Enters `wait` into the ones stop wakes; false when the runner is stopping.
  bool enter_wait(MainWait* wait);
  void leave_wait(MainWait* wait);

  void work();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::vector<MainWait*> waits_;
  bool stopping_ = false;
};

template <typename T>
std::optional<T> TaskRunner::wait_for_main(const HandOver& hand_over, std::function<void(Reply<T>)> work) {
  struct Outcome : MainWait {
    std::optional<T> value;
  };
  auto outcome = std::make_shared<Outcome>();
  if (!enter_wait(outcome.get())) return std::nullopt;
  struct Leave {
    TaskRunner* runner;
    MainWait* wait;
    ~Leave() { runner->leave_wait(wait); }
  } leave{this, outcome.get()};

  Reply<T> reply = [outcome](T value) {
    {
      std::lock_guard lock(outcome->mutex);
      if (!outcome->value) outcome->value = std::move(value);
    }
    outcome->changed.notify_all();
  };
  hand_over([work = std::move(work), reply = std::move(reply)] { work(reply); });

  std::unique_lock lock(outcome->mutex);
  outcome->changed.wait(lock, [&] { return outcome->value.has_value() || outcome->stopped; });
  return std::move(outcome->value);  // an outcome that came with the stop still counts
}

}  // namespace zelk
