// ShellExecuteExW with the address as the file to open.
#include "platform/win32/opener.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/error_text.h"
#include "platform/win32/text.h"

namespace zelk::platform::win32 {

Status Win32Opener::open(const std::string& uri) {
  const std::wstring file = widen(uri);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return fail("no program opens " + uri + ": " + error_text(GetLastError()));
  return ok();
}

}  // namespace zelk::platform::win32
