// The hand-over of work from any thread to the main thread that both shells use: a queue of
// tasks that the shell's loop runs when it is woken, and the wait of run_on_main. Each shell
// supplies only how its loop is woken.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/shell.h"

namespace zelk::platform {

class MainThreadHandover {
 public:
  // Asks the loop to run run_queued() (or a runner()) soon. Called from any thread, once per
  // task handed over, never while the hand-over's lock is held.
  using Wake = std::function<void()>;

  // Constructed on the main thread.
  explicit MainThreadHandover(Wake wake);
  // Ends the hand-overs as loop_ended() does, so that a caller still waiting returns.
  ~MainThreadHandover();

  MainThreadHandover(const MainThreadHandover&) = delete;
  MainThreadHandover& operator=(const MainThreadHandover&) = delete;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Queues `task` behind the others and wakes the loop. Once the loop has ended it is dropped.
  void post(MainTask task);

  // Runs `task` on the main thread and waits for it; on the main thread it runs at once. Once
  // the loop has ended it neither runs nor waits, and a wait that the loop's end overtakes
  // returns without it (it does not run later either).
  void run_on_main(MainTask task);

  // On the main thread, when woken: runs the queued tasks in order, those queued meanwhile too,
  // until none is left or the loop has ended. No exception leaves it.
  void run_queued();

  // A task that runs the next queued task, and nothing once this hand-over is gone: one task per
  // wake, so that each hand-over is one turn of the loop among its other sources, and a wake the
  // loop still holds after its shell has gone is harmless.
  MainTask runner() const;

  // The loop runs (again): hand-overs run from now on.
  void loop_started();
  // The loop has ended: what is queued is dropped, waits return, and later hand-overs neither
  // run nor wait until the loop starts again.
  void loop_ended();
  bool loop_over() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable handed_over;
    std::deque<MainTask> tasks;
    bool over = false;
  };
  static void run_queued(State& state, bool only_one);

  std::thread::id main_thread_;
  Wake wake_;
  std::shared_ptr<State> state_;
};

}  // namespace zelk::platform
