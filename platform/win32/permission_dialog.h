// The page's permission requests on WebView2: what a request asks for, which content asks (a
// frame's own address), the moment (the window's focus, the time since the user's last input),
// and carrying out the core's answer; the standard answer leaves the question to the runtime's
// own permission prompt. No answer is kept in the runtime's profile.
#pragma once

#include <windows.h>

#include "platform/win32/webview2_sdk.h"
#include "platform/main_window.h"

namespace zelk::platform::win32 {

PermissionRequest describe_permission_request(ICoreWebView2PermissionRequestedEventArgs* args, HWND window);

void answer_permission_request(ICoreWebView2PermissionRequestedEventArgs* args, const PermissionDecision& decision);

}  // namespace zelk::platform::win32
