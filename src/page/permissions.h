// The permission layer for page commands: which window and which page may call which command.
// Nothing but the commands handed in (the program's command table) is granted, to the main window
// only, for the embedded start page and for the web application's own origin.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "src/app/settings.h"

namespace zelk {

// Passes with the place of `command` among `commands`, the names the page may call at all, or
// fails with "Command {name} not allowed by ACL".
platform::Result<std::size_t> check_command_permission(std::span<const std::string_view> commands,
                                                       const std::string& command,
                                                       const std::string& window_label,
                                                       const std::optional<std::string>& page_url,
                                                       const Settings& settings);

}  // namespace zelk
