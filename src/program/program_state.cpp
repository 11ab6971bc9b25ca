// The program's state and the handle over it.
#include "src/program/program_state.h"

#include <functional>
#include <string>
#include <utility>

#include "src/notify/notify.h"
#include "src/window/tray.h"
#include "src/window/window_lifecycle.h"

namespace zelk {

ProgramState::ProgramState(platform::Platform& platform, const Settings& settings)
    // A benchmark build lets every notification through, to time a thousand of them; without a
    // clock of its own the limiter reads the steady clock.
    : limiter_(settings.bench_build ? notify::skipping_clock() : std::function<notify::Limiter::Clock::time_point()>()),
      window_state_(*platform.files),
      page_zoom_(*platform.files),
      page_recovery_(settings, PageRecovery::Hooks{
                                   .window = [this] { return app_.main_window(); },
                                   .later =
                                       [&platform](std::chrono::milliseconds delay, std::function<void()> task) {
                                         platform.shell->post_to_main_after(delay, std::move(task));
                                       },
                               }),
      app_(platform, settings,
           AppState{.update = update_state_,
                    .badge = badge_,
                    .limiter = limiter_,
                    .hotkeys = hotkeys_,
                    .window_state = window_state_,
                    .page_zoom = page_zoom_,
                    .page_recovery = page_recovery_},
           AppHandIns{
               .show_main_window = [this] { show_main_window(app_); },
               .tray_icon =
                   [&platform] {
                     return platform.tray ? platform.tray->find(std::string(kTrayIconId)) : nullptr;
                   },
           }) {}

}  // namespace zelk
