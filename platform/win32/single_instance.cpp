// The named mutex, the invisible window and the data-copy hand-over of a second copy.
#include "platform/win32/single_instance.h"

#include <thread>

#include "platform/win32/error_text.h"
#include "platform/win32/text.h"
#include "platform/common/instance_message.h"

namespace zelk::platform::win32 {

Win32SingleInstance::Win32SingleInstance(std::string app_id)
    : mutex_name_(widen(app_id + "-sim")), class_name_(widen(app_id + "-sic")), title_(widen(app_id + "-siw")) {}

Win32SingleInstance::~Win32SingleInstance() { release(); }

Result<InstanceRole> Win32SingleInstance::acquire(const std::string& message, const HandoverPolicy& policy,
                                                  IncomingMessageHandler on_message) {
  SetLastError(ERROR_SUCCESS);
  UniqueHandle mutex(CreateMutexW(nullptr, TRUE, mutex_name_.c_str()));
  const DWORD created = GetLastError();
  if (!mutex) return fail("cannot create the instance mutex: " + error_text(created));
  if (created == ERROR_ALREADY_EXISTS) {
    mutex.reset();
    hand_over(message, policy);
    return InstanceRole::Second;
  }

  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Win32SingleInstance::window_proc;
  window_class.hInstance = module;
  window_class.lpszClassName = class_name_.c_str();
  if (!RegisterClassExW(&window_class)) return fail("cannot register the instance window: " + error_text(GetLastError()));
  class_registered_ = true;
  on_message_ = std::move(on_message);
  window_ = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                            class_name_.c_str(), title_.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, module, this);
  if (window_ == nullptr) {
    const DWORD error = GetLastError();
    release();
    return fail("cannot create the instance window: " + error_text(error));
  }
  mutex_ = std::move(mutex);
  return InstanceRole::First;
}

void Win32SingleInstance::hand_over(const std::string& message, const HandoverPolicy& policy) const {
  HWND first = nullptr;
  for (int attempt = 0; attempt < policy.attempts; ++attempt) {
    first = FindWindowW(class_name_.c_str(), title_.c_str());
    if (first != nullptr) break;
    std::this_thread::sleep_for(policy.retry_delay);
  }
  if (first == nullptr) return;
  DWORD process = 0;
  GetWindowThreadProcessId(first, &process);
  if (process != 0) AllowSetForegroundWindow(process);
  COPYDATASTRUCT data{};
  data.dwData = kInstanceMessageKind;
  data.cbData = static_cast<DWORD>(message.size());
  data.lpData = const_cast<char*>(message.data());
  DWORD_PTR answer = 0;
  // A first copy that does not take it in time is left alone: this copy ends all the same.
  SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                      static_cast<UINT>(policy.send_timeout.count()), &answer);
}

LRESULT CALLBACK Win32SingleInstance::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_COPYDATA) {
    auto* self = reinterpret_cast<Win32SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (self == nullptr || data == nullptr) return FALSE;
    IncomingMessage incoming{.kind = static_cast<std::uint32_t>(data->dwData), .bytes = {}};
    if (data->lpData != nullptr) incoming.bytes.assign(static_cast<const char*>(data->lpData), data->cbData);
    // What the kind means is the core's to decide; a copy: the callback may release the instance.
    if (auto on_message = self->on_message_) {
      try {
        on_message(incoming);
      } catch (...) {
        // Nothing crosses the window procedure.
      }
    }
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void Win32SingleInstance::release() {
  if (window_ != nullptr) {
    DestroyWindow(window_);
    window_ = nullptr;
  }
  if (class_registered_) {
    UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
    class_registered_ = false;
  }
  if (mutex_) {
    ReleaseMutex(mutex_.get());
    mutex_.reset();
  }
  on_message_ = nullptr;
}

}  // namespace zelk::platform::win32
