// The user's known folders through the shell.
#include "platform/win32/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32/error_text.h"

namespace zelk::platform::win32 {

namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, const char* what) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  if (FAILED(result)) {
    CoTaskMemFree(path);
    return fail(std::string("no ") + what + " folder: " + error_text(static_cast<unsigned long>(result)));
  }
  std::filesystem::path folder(path);
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

Result<std::filesystem::path> roaming_app_data() { return known_folder(FOLDERID_RoamingAppData, "roaming application data"); }
Result<std::filesystem::path> local_app_data() { return known_folder(FOLDERID_LocalAppData, "local application data"); }

}  // namespace zelk::platform::win32
