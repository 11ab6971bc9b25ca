// Who may read the clipboard: the app's own top document, in the focused window, shortly after
// the user's own click or key; never a frame inside it, whatever its origin.
#pragma once

#include <optional>
#include <string>

#include "platform/main_window.h"

namespace zelk {

struct Settings;

// How long after the user's own click or key the page may still read the clipboard: the
// engine's own user-activation rule is checked in the page; this keeps a page that the user
// left alone from reading it.
inline constexpr double kClipboardReadAfterInputSeconds = 5;

// Whether `request` (a clipboard read of any kind: the async API, the paste command) is allowed
// while `page_url` is the top document on screen. The asking document is the one the backend
// names; a request it cannot name is refused.
bool clipboard_read_allowed(const platform::PermissionRequest& request, const std::optional<std::string>& page_url,
                            const Settings& settings);

}  // namespace zelk
