// The user agent the page and its servers see.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/window_list.h"

namespace zelk {

inline constexpr std::string_view kFallbackRuntimeVersion = "131.0.0.0";

// The version in the text a Chromium-based runtime gives for itself: "131.0.2903.70", or a
// preview channel's "131.0.2903.70 beta" whose channel name has no place in a user agent.
// Empty when the text does not start with a dotted version.
std::string runtime_version_from_text(std::string_view text);

// The text for a Chromium-based runtime of version `runtime_version` (empty or failed reads use
// the fallback version).
std::string chromium_user_agent(const platform::Result<std::string>& runtime_version,
                                const std::string& app_version);

// The runtime's own agent text followed by " ZELKDesktop/{version} ({os})".
std::string native_user_agent(const std::string& native_agent, const std::string& app_version,
                              const std::string& os_tag);

// Chooses between the two by what the backend reports.
std::string compose_user_agent(const platform::WebviewRuntime& runtime, const std::string& app_version);

}  // namespace zelk
