// The page commands: the one table of them, argument decoding, the caller origin check, dispatch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/main_window.h"
#include "src/hotkeys/voice_hotkeys.h"
#include "src/notify/badge.h"
#include "src/notify/notify.h"

namespace zelk {

class App;
struct Settings;

// Decoders of the argument object's JSON text; errors are the texts the page receives.
platform::Result<NotifyArgs> decode_notify(const std::string& args_json);
platform::Result<SetBadgeArgs> decode_set_badge(const std::string& args_json);
platform::Status decode_check_update(const std::string& args_json);
platform::Result<VoiceHotkeysArgs> decode_voice_hotkeys(const std::string& args_json);

inline constexpr std::string_view kNotAllowed = "not allowed";

// Passes when the calling page's current address has the web application's origin.
platform::Status check_caller_origin(const std::optional<std::string>& page_url, const Settings& settings);

// Handles one call from the page of window `window_label` (runs on the main thread).
void dispatch_command(App& app, const std::string& window_label, platform::CommandCall call);

}  // namespace zelk
