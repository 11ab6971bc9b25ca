// Permission requests on WebView2, described and answered.
#include "platform/win32/permission_dialog.h"

#include "platform/win32/co_text.h"
#include "platform/win32/com_callback.h"
#include "platform/win32/webview_events.h"

namespace zelk::platform::win32 {

namespace {

COREWEBVIEW2_PERMISSION_STATE permission_state_of(PermissionAnswer answer) {
  switch (answer) {
    case PermissionAnswer::Allow: return COREWEBVIEW2_PERMISSION_STATE_ALLOW;
    case PermissionAnswer::Deny: return COREWEBVIEW2_PERMISSION_STATE_DENY;
    case PermissionAnswer::Standard: break;
  }
  return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
}

}  // namespace

PermissionRequest describe_permission_request(ICoreWebView2PermissionRequestedEventArgs* args, HWND window) {
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  auto request = permission_request_of(kind);
  // The content that asks, which may be a frame of another origin than the page on screen.
  CoText uri;
  if (SUCCEEDED(args->get_Uri(&uri.text)) && uri.text != nullptr) request.requester_url = uri.utf8();
  request.window_focused = GetForegroundWindow() == window;
  LASTINPUTINFO input{};
  input.cbSize = sizeof input;
  if (request.window_focused && GetLastInputInfo(&input))
    request.seconds_since_input = static_cast<double>(GetTickCount() - input.dwTime) / 1000.0;
  return request;
}

void answer_permission_request(ICoreWebView2PermissionRequestedEventArgs* args, const PermissionDecision& decision) {
  // The core decides each request as it comes: an answer the runtime kept in the profile would
  // answer later requests without it.
  ComPtr<ICoreWebView2PermissionRequestedEventArgs3> unsaved;
  args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3, reinterpret_cast<void**>(unsaved.put()));
  if (unsaved) unsaved->put_SavesInProfile(FALSE);
  args->put_State(permission_state_of(decision.answer));
}

}  // namespace zelk::platform::win32
