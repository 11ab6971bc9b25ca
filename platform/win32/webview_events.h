// What the WebView2 window's events say, in the program's terms: a failed load's kind, a key
// press, a permission request, a failed process of the runtime.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/win32/webview2_sdk.h"
#include "platform/main_window.h"

namespace zelk::platform::win32 {

// The kind of a failed top-document load from the runtime's error status.
LoadFailureKind load_failure_kind_of(COREWEBVIEW2_WEB_ERROR_STATUS status);

// A key press by its virtual key and the modifiers held, as the core names keys; nothing for
// keys the program has no use for.
std::optional<KeyStroke> key_stroke_of(UINT virtual_key, bool ctrl, bool shift, bool alt, bool super);

// The kind of a permission request; the moment's focus and input are filled in by the window.
PermissionRequest permission_request_of(COREWEBVIEW2_PERMISSION_KIND kind);

// Which of the runtime's processes failed, and whether it hangs rather than ended.
EngineProcessFailure engine_process_failure_of(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

}  // namespace zelk::platform::win32
