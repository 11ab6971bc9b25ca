// Where the main window's page may go: the app-origin test and the navigation policy, with the
// navigation and new-window handlers built on them.
#pragma once

#include <string>

#include "src/lib/url.h"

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

// Navigation handler: true lets the navigation proceed. An address that does not parse is refused.
bool handle_navigation(const std::string& url, const Settings& settings, platform::Opener& opener);

// New-window handler: never lets a window open; an app-origin address is loaded in the main window.
void handle_new_window(const std::string& url, const Settings& settings, platform::Opener& opener,
                       platform::Windows& windows);

}  // namespace zelk
