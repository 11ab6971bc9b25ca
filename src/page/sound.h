// Which pages may play sound that no click or key of the user started (a message's chime).
#pragma once

#include <string_view>

namespace zelk {

struct Settings;

// The app's own pages may: a message arrives while the window is hidden or the user is
// elsewhere. Any other page keeps the engine's default. An address that does not parse may not.
bool sound_allowed(std::string_view url, const Settings& settings);

}  // namespace zelk
