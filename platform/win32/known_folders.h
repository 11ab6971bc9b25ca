// The user's known folders (SHGetKnownFolderPath).
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace zelk::platform::win32 {

// The roaming application-data folder (%APPDATA%).
Result<std::filesystem::path> roaming_app_data();
// The local application-data folder (%LOCALAPPDATA%).
Result<std::filesystem::path> local_app_data();

}  // namespace zelk::platform::win32
