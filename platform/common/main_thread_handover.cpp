// The queue of work handed to the main thread and the waits for it.
#include "platform/common/main_thread_handover.h"

#include <utility>

namespace zelk::platform {

MainThreadHandover::MainThreadHandover(Wake wake)
    : main_thread_(std::this_thread::get_id()), wake_(std::move(wake)), state_(std::make_shared<State>()) {}

MainThreadHandover::~MainThreadHandover() { loop_ended(); }

void MainThreadHandover::post(MainTask task) {
  if (!task) return;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->over) return;  // `task` goes with this frame, outside the lock
    state_->tasks.push_back(std::move(task));
  }
  if (wake_) wake_();
}

void MainThreadHandover::run_on_main(MainTask task) {
  if (!task) return;
  if (on_main_thread()) {
    task();
    return;
  }
  struct Handover {
    bool done = false;
    bool abandoned = false;
  };
  auto handover = std::make_shared<Handover>();
  // The waiting caller keeps the state, whatever happens to the shell meanwhile; the queued task
  // runs only from the queue, while the state is there.
  const std::shared_ptr<State> state = state_;
  post([state = state.get(), handover, task = std::move(task)] {
    {
      std::lock_guard lock(state->mutex);
      // The caller's frame may be gone: its wait ended with the loop.
      if (handover->abandoned) return;
    }
    try {
      task();
    } catch (...) {
    }
    {
      std::lock_guard lock(state->mutex);
      handover->done = true;
    }
    state->handed_over.notify_all();
  });
  std::unique_lock lock(state->mutex);
  state->handed_over.wait(lock, [&] { return handover->done || state->over; });
  if (!handover->done) handover->abandoned = true;
}

void MainThreadHandover::run_queued() { run_queued(*state_, /*only_one=*/false); }

void MainThreadHandover::run_queued(State& state, bool only_one) {
  for (bool first = true; first || !only_one; first = false) {
    MainTask task;
    {
      std::lock_guard lock(state.mutex);
      if (state.tasks.empty() || state.over) return;
      task = std::move(state.tasks.front());
      state.tasks.pop_front();
    }
    try {
      task();
    } catch (...) {
      // Nothing crosses the loop's callback.
    }
  }
}

MainTask MainThreadHandover::runner() const {
  return [state = std::weak_ptr<State>(state_)] {
    if (const std::shared_ptr<State> alive = state.lock()) run_queued(*alive, /*only_one=*/true);
  };
}

void MainThreadHandover::loop_started() {
  std::lock_guard lock(state_->mutex);
  state_->over = false;
}

void MainThreadHandover::loop_ended() {
  std::deque<MainTask> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->over = true;
    dropped.swap(state_->tasks);
  }
  state_->handed_over.notify_all();
  // `dropped` goes here, outside the lock: what a task holds may hand over again as it goes.
}

bool MainThreadHandover::loop_over() const {
  std::lock_guard lock(state_->mutex);
  return state_->over;
}

}  // namespace zelk::platform
