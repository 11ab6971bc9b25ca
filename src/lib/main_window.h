// The main window: its configuration, the correction applied right after creation, and the
// policy for the page's permission requests.
#pragma once

#include <optional>

#include "platform/window.h"
#include "src/lib/settings.h"

namespace zelk {

class App;

inline constexpr platform::Rgba kWindowBackground{247, 245, 253, 255};

platform::WindowConfig main_window_config(const Settings& settings, bool start_minimized,
                                          const std::string& user_agent);

// The logical size to set after creation, or nothing when the size is left alone.
std::optional<platform::LogicalSize> corrected_size(platform::PhysicalSize inner, double scale_factor);

// Applies the correction to a freshly created window; every failure is ignored.
void apply_post_creation_correction(platform::Window& window);

// The answer to one permission request of the page whose current address is `page_url`.
platform::PermissionDecision decide_permission(const platform::PermissionRequest& request,
                                               const std::optional<std::string>& page_url,
                                               const Settings& settings);

// Creates the main window with all its handlers. Fails when the page address does not parse or
// the window cannot be created.
platform::Result<platform::Window*> create_main_window(App& app, bool start_minimized);

}  // namespace zelk
