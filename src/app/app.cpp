// The application handle.
#include "src/app/app.h"

#include <utility>

namespace zelk {

App::App(platform::Platform& platform, const Settings& settings, AppState state, AppHandIns hand_ins)
    : platform_(platform), settings_(settings), state_(state), hand_ins_(std::move(hand_ins)) {}

platform::Window* App::main_window() {
  return platform_.windows ? platform_.windows->find(settings_.main_label) : nullptr;
}

void App::set_after_exit(std::function<void()> action) {
  std::lock_guard lock(after_exit_mutex_);
  after_exit_ = std::move(action);
}

void App::end_with_failure(platform::Error error) {
  if (failure_) return;  // the first cause is the one told
  failure_ = std::move(error);
  platform_.shell->exit(1);
}

std::function<void()> App::take_after_exit() {
  std::lock_guard lock(after_exit_mutex_);
  return std::exchange(after_exit_, nullptr);
}

}  // namespace zelk
