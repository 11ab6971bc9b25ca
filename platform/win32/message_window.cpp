// Message-only windows for the shell and the hot keys.
#include "platform/win32/message_window.h"

namespace zelk::platform::win32 {

HWND create_message_window(const wchar_t* class_name, WNDPROC procedure, void* owner) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = module;
  window_class.lpszClassName = class_name;
  RegisterClassExW(&window_class);
  return CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, owner);
}

}  // namespace zelk::platform::win32
