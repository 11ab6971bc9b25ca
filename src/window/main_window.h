// The main window: its configuration, the correction applied right after creation, and the
// policy for the page's permission requests.
#pragma once

#include <functional>
#include <optional>

#include "platform/main_window.h"
#include "src/app/settings.h"

namespace zelk {

class App;

inline constexpr platform::Rgba kWindowBackground{247, 245, 253, 255};

platform::WindowConfig main_window_config(const Settings& settings, bool start_minimized,
                                          const std::string& user_agent);

// The logical size to set after creation, or nothing when the size is left alone.
std::optional<platform::LogicalSize> corrected_size(platform::PhysicalSize inner, double scale_factor);

// Where a window goes so that all of it, frame included, lies in the work area: its inner size
// shrunk as far as needed (not below `min_inner`) and, with `move`, its frame moved inside.
// Nothing when it fits already. `outer` is the frame's top-left corner.
struct WindowFit {
  platform::PhysicalSize inner;
  std::optional<platform::PhysicalPosition> outer;
};
std::optional<WindowFit> fit_to_work_area(platform::PhysicalSize inner, platform::PhysicalPosition outer,
                                          platform::FrameExtents frame, platform::MonitorRect work,
                                          platform::PhysicalSize min_inner, bool move);

// Makes the main window fit its monitor's work area: before it is first shown the size only
// (its place is the window manager's), once shown the size and the place. Failures ignored.
void fit_main_window(platform::Window& window, bool shown);

// Applies the correction to a freshly created window; every failure is ignored.
void apply_post_creation_correction(platform::Window& window);

// The answer to one permission request of the page whose current address is `page_url`.
platform::PermissionDecision decide_permission(const platform::PermissionRequest& request,
                                               const std::optional<std::string>& page_url,
                                               const Settings& settings);

// The handlers that keep the page up through failures, and the reload and zoom keys.
void add_recovery_handlers(App& app, platform::WindowHandlers& handlers);

// The handler of the main window's calls from its page, handed in by the program.
using CommandHandler = std::function<void(platform::CommandCall call)>;

// Creates the main window with all its handlers. Fails when the page address does not parse or
// the window cannot be created.
platform::Result<platform::Window*> create_main_window(App& app, bool start_minimized, CommandHandler on_command);

}  // namespace zelk
