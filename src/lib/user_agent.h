// The user agent the page and its servers see.
#pragma once

#include <string>

#include "platform/result.h"
#include "platform/window.h"

namespace zelk {

inline constexpr std::string_view kFallbackRuntimeVersion = "131.0.0.0";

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
