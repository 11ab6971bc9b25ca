// Where the main window's page may go: the app-origin test and the navigation policy, with the
// navigation and new-window handlers built on them.
#pragma once

#include <optional>
#include <string>

#include "platform/window_list.h"
#include "src/base/url.h"

namespace zelk {

struct Settings;
namespace platform {
class Opener;
class Windows;
}  // namespace platform

enum class UrlVerdict { Stay, External, Refuse };

// Same scheme, host and effective port as the compiled-in web application address.
bool is_app_origin(const Url& url, const Settings& settings);
UrlVerdict classify_url(const Url& url, const Settings& settings);

// What becomes of a navigation while `top_url` is the document on screen (nothing before the
// first one). The policy is for the top document: a frame inside the page loads in place or not
// at all and never reaches another program, and a top-level navigation that another origin's
// document started without the user is refused. An address that does not parse is refused.
platform::NavigationOutcome decide_navigation(const platform::NavigationRequest& request,
                                              const std::optional<std::string>& top_url, const Settings& settings);

// Navigation handler: decides, and hands an address for the system to the system browser. true
// lets the navigation proceed.
bool handle_navigation(const platform::NavigationRequest& request, const std::optional<std::string>& top_url,
                       const Settings& settings, platform::Opener& opener);

// New-window handler: never lets a window open; without the user's gesture nothing happens,
// with it an app-origin address is loaded in the main window and others go to the browser.
void handle_new_window(const std::string& url, bool user_gesture, const Settings& settings,
                       platform::Opener& opener, platform::Windows& windows);

}  // namespace zelk
