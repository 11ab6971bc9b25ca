// Installs that a package manager owns (the Debian package): the program never downloads or
// replaces itself there, whoever runs it; a manual check that finds a newer version says to
// update with the package manager.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/dialogs.h"
#include "platform/self_update.h"

namespace zelk {
struct Settings;
}

namespace zelk::updater {

// A file of this name in the program folder marks it as the package manager's; it holds the
// package manager's name (the Debian package installs one reading "dpkg").
inline constexpr std::string_view kManagedMarker = "managed-by";

// Whether the folder holds the marker. A folder that cannot be looked into counts as managed:
// the program then leaves it alone.
bool is_package_managed(const std::filesystem::path& program_dir);

// Whether the running program's folder is the package manager's.
bool running_program_is_package_managed(const platform::SelfUpdate& self);

// The notice of a manual check that found `version` for a program the package manager updates.
platform::MessageDialog package_managed_notice(const Settings& settings, const std::string& version);

}  // namespace zelk::updater
