// The desktop notification that tells of a download that ended, and the folder its click opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/main_window.h"
#include "platform/notifications.h"

namespace zelk::notify {

// The extra-data member of a download's notification: the JSON string of the folder's file URI
// that a click opens, or null where a click opens nothing.
inline constexpr std::string_view kDownloadFolderMember = "download_folder";

// The file URI of the folder that holds `path` (an absolute path, '/' or '\' separated, a
// drive letter allowed); nothing for a path without a folder.
std::optional<std::string> folder_uri(std::string_view path);

// The notification for a download that ended: saved (its click opens the folder) or failed.
// Nothing for one stopped on purpose or without a path.
std::optional<platform::Notification> download_notification(const platform::FinishedDownload& download);

}  // namespace zelk::notify
