// The WebView2 events' facts mapped onto the core's types.
#include "platform/win32/webview_events.h"

namespace zelk::platform::win32 {

LoadFailureKind load_failure_kind_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: return LoadFailureKind::Cancelled;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return LoadFailureKind::NameNotResolved;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE: return LoadFailureKind::ConnectionRefused;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET: return LoadFailureKind::ConnectionReset;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return LoadFailureKind::TimedOut;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return LoadFailureKind::Tls;
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED: return LoadFailureKind::Network;
    default: return LoadFailureKind::Other;
  }
}

std::optional<KeyStroke> key_stroke_of(UINT virtual_key, bool ctrl, bool shift, bool alt, bool super) {
  char name[4] = {};
  if (virtual_key >= 'A' && virtual_key <= 'Z') {
    name[0] = static_cast<char>(virtual_key - 'A' + 'a');
  } else if (virtual_key >= '0' && virtual_key <= '9') {
    name[0] = static_cast<char>(virtual_key);
  } else if (virtual_key >= VK_NUMPAD0 && virtual_key <= VK_NUMPAD9) {
    name[0] = static_cast<char>('0' + (virtual_key - VK_NUMPAD0));
  } else if (virtual_key >= VK_F1 && virtual_key <= VK_F24) {
    const unsigned number = virtual_key - VK_F1 + 1;
    name[0] = 'F';
    if (number >= 10) {
      name[1] = static_cast<char>('0' + number / 10);
      name[2] = static_cast<char>('0' + number % 10);
    } else {
      name[1] = static_cast<char>('0' + number);
    }
  } else if (virtual_key == VK_OEM_PLUS) {
    name[0] = shift ? '+' : '=';  // the key of = and +
  } else if (virtual_key == VK_ADD) {
    name[0] = '+';
  } else if (virtual_key == VK_OEM_MINUS || virtual_key == VK_SUBTRACT) {
    name[0] = '-';
  } else {
    return std::nullopt;
  }
  KeyStroke press;
  press.key.assign(name);
  press.ctrl = ctrl;
  press.shift = shift;
  press.alt = alt;
  press.super = super;
  return press;
}

PermissionRequest permission_request_of(COREWEBVIEW2_PERMISSION_KIND kind) {
  PermissionRequest request;
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE: request.microphone = true; break;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA: request.camera = true; break;
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS: request.notifications = true; break;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ: request.clipboard_read = true; break;
    default: request.other = true; break;
  }
  return request;
}

EngineProcessFailure engine_process_failure_of(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: return {.process = EngineProcess::Browser};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: return {.process = EngineProcess::PageRenderer};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return {.process = EngineProcess::PageRenderer, .unresponsive = true};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED: return {.process = EngineProcess::FrameRenderer};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED: return {.process = EngineProcess::Utility};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED: return {.process = EngineProcess::SandboxHelper};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED: return {.process = EngineProcess::Gpu};
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED: return {.process = EngineProcess::Plugin};
    default: break;
  }
  return {.process = EngineProcess::Unknown};
}

}  // namespace zelk::platform::win32
