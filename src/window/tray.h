// The tray icon and its menu: construction at start-up and the two handlers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/tray.h"

namespace zelk {

class App;

inline constexpr std::string_view kTrayIconId = "main";

// The menu entries' identifiers.
inline constexpr std::string_view kTrayOpenId = "open";
inline constexpr std::string_view kTrayAutostartId = "autostart";
inline constexpr std::string_view kTrayUpdateId = "update";
inline constexpr std::string_view kTrayQuitId = "quit";

// The launch-at-sign-in item's label for the platform the backend names ("windows", "linux").
std::string_view autostart_label(std::string_view os_tag);

// The menu, top to bottom, with the launch-at-sign-in item checked as `autostart_on` says.
std::vector<platform::TrayMenuEntry> tray_menu(bool autostart_on, std::string_view os_tag);

// Builds the tray icon. An error ends start-up.
platform::Status build_tray(App& app);

void on_tray_menu_event(App& app, const std::string& id);
void on_tray_icon_event(App& app, const platform::TrayIconEvent& event);

}  // namespace zelk
