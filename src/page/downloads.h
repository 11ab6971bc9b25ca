// What the page may save to disk: only the app's own page, only when the user asked, and always
// through the save dialog under a name that is a plain file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/main_window.h"

namespace zelk {

struct Settings;

// The suggested name as a plain file name: the last part after any '/' or '\', without control
// characters or surrounding spaces, short enough for a file system; a fallback name when
// nothing usable is left.
std::string clean_download_name(std::string_view suggested);

// The decision on a download while `page_url` is the document on screen: allowed (with the
// dialog's texts) when that is the app's page, the user started it (or the engine does not say,
// and the dialog asks) and no frame inside the page did.
platform::DownloadDecision decide_download(const platform::DownloadRequest& request,
                                           const std::optional<std::string>& page_url, const Settings& settings);

}  // namespace zelk
