// The program's windows that are never seen: message-only ones for the shell and the hot keys,
// and a hidden top-level one for what only top-level windows hear.
#include "platform/win32/message_window.h"

namespace zelk::platform::win32 {

namespace {

HINSTANCE register_window_class(const wchar_t* class_name, WNDPROC procedure) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = module;
  window_class.lpszClassName = class_name;
  RegisterClassExW(&window_class);
  return module;
}

}  // namespace

HWND create_message_window(const wchar_t* class_name, WNDPROC procedure, void* owner) {
  const HINSTANCE module = register_window_class(class_name, procedure);
  return CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, owner);
}

HWND create_hidden_window(const wchar_t* class_name, WNDPROC procedure, void* owner) {
  const HINSTANCE module = register_window_class(class_name, procedure);
  return CreateWindowExW(WS_EX_TOOLWINDOW, class_name, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, module, owner);
}

}  // namespace zelk::platform::win32
