// TaskDialogIndirect with custom buttons; the accept button is the default.
#include "platform/win32/dialogs.h"

#include <windows.h>
#include <commctrl.h>

#include "platform/win32/text.h"

namespace zelk::platform::win32 {

namespace {

constexpr int kAccept = 100;
constexpr int kDecline = 101;

// The button the user pressed, as the dialog reports it while it closes: what
// TaskDialogIndirect hands back is not an answer when its loop ended for another reason (the
// program quitting while the dialog is open).
HRESULT CALLBACK on_dialog(HWND, UINT notification, WPARAM wparam, LPARAM, LONG_PTR data) {
  if (notification == TDN_BUTTON_CLICKED) *reinterpret_cast<int*>(data) = static_cast<int>(wparam);
  return S_OK;
}

}  // namespace

bool run_dialog(const MessageDialog& dialog) {
  const std::wstring title = widen(dialog.title);
  const std::wstring message = widen(dialog.message);
  const std::wstring accept = widen(dialog.accept_label);
  const std::wstring decline = widen(dialog.decline_label);
  TASKDIALOG_BUTTON buttons[2] = {{kAccept, accept.c_str()}, {kDecline, decline.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hInstance = GetModuleHandleW(nullptr);
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszContent = message.c_str();
  switch (dialog.buttons) {
    case DialogButtons::Ok:
      config.dwCommonButtons = TDCBF_OK_BUTTON;
      config.nDefaultButton = IDOK;
      break;
    case DialogButtons::Single:
      config.pButtons = buttons;
      config.cButtons = 1;
      config.nDefaultButton = kAccept;
      break;
    case DialogButtons::AcceptDecline:
      config.pButtons = buttons;
      config.cButtons = 2;
      config.nDefaultButton = kAccept;
      break;
  }
  int pressed = 0;
  config.pfCallback = &on_dialog;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&pressed);
  if (FAILED(TaskDialogIndirect(&config, nullptr, nullptr, nullptr))) return false;
  return pressed == kAccept || pressed == IDOK;
}

void Win32Dialogs::show(const MessageDialog& dialog, std::function<void(bool accepted)> closed) {
  shell_.post_to_main([dialog, closed = std::move(closed)] {
    const bool accepted = run_dialog(dialog);
    if (closed) closed(accepted);
  });
}

}  // namespace zelk::platform::win32
