// Events the program raises inside the page: the open event and the hotkey event, and the path
// rule that guards the first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk {

class App;
struct Settings;

inline constexpr std::string_view kOpenScriptPrefix =
    "(function(p){var e=new CustomEvent('zelk-desktop-open',{detail:p,cancelable:true});"
    "if(window.dispatchEvent(e)&&location.pathname+location.search!==p)location.assign(p)})(";

// A place inside the web application ("/chat/7"), trimmed, or nothing when the text is not one.
std::optional<std::string> sanitize_app_path(std::string_view text);

// The text as a JSON string literal: quotes, backslashes and control characters escaped, every
// other character as it is.
std::string json_string_literal(std::string_view text);

std::string open_script(std::string_view path);

// action is "ptt" or "mute".
std::string hotkey_script(std::string_view action, bool down);

// Shows the main window and raises the open event for `path` in the app page; when another
// page is on screen the window loads the app page at `path` instead. Main thread only; callers
// on other threads post it there.
void open_in_page(App& app, const std::string& path);

// The app origin's address of `path` (a path as sanitize_app_path gives it).
std::string app_url_with_path(const Settings& settings, std::string_view path);

}  // namespace zelk
