// The permission layer for page commands: which window and which page may call which command.
// Nothing but the four application commands is granted, to the main window only, for the
// embedded start page and for the web application's own origin.
#pragma once

#include <optional>
#include <string>

#include "platform/result.h"
#include "src/app/settings.h"

namespace zelk {

// Passes, or fails with "Command {name} not allowed by ACL".
platform::Status check_command_permission(const std::string& command, const std::string& window_label,
                                          const std::optional<std::string>& page_url,
                                          const Settings& settings);

}  // namespace zelk
