// The program's state, owned for its life, and the application handle over it: what the
// program builds first, and what tests of a feature build to drive it as the program does.
#pragma once

#include "platform/platform.h"
#include "src/app/app.h"
#include "src/app/settings.h"
#include "src/hotkeys/hotkeys.h"
#include "src/notify/badge_state.h"
#include "src/notify/limiter.h"
#include "src/page/page_keys.h"
#include "src/page/page_recovery.h"
#include "src/updater/update_state.h"
#include "src/window/window_state.h"

namespace zelk {

class ProgramState {
 public:
  ProgramState(platform::Platform& platform, const Settings& settings);
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;

  App& app() { return app_; }

 private:
  updater::UpdateState update_state_;
  notify::BadgeState badge_;
  notify::Limiter limiter_;
  hotkeys::Hotkeys hotkeys_;
  WindowStateStore window_state_;
  PageZoom page_zoom_;
  PageRecovery page_recovery_;
  // Last: its tasks are joined before the state they use goes.
  App app_;
};

}  // namespace zelk
