// TaskDialogIndirect with custom buttons, the accept button the default, each dialog on a
// thread of its own that hands the answer to the main thread.
#include "platform/win32/dialogs.h"

#include <windows.h>
#include <commctrl.h>

#include <thread>

#include "platform/win32/text.h"

namespace zelk::platform::win32 {

namespace {

constexpr int kAccept = 100;
constexpr int kDecline = 101;

struct Reply {
  int pressed = 0;
  const std::function<void(HWND)>* shown = nullptr;
};

// The button the user pressed, as the dialog reports it while it closes: what
// TaskDialogIndirect hands back is not an answer when its loop ended for another reason (the
// program quitting while the dialog is open).
HRESULT CALLBACK on_dialog(HWND window, UINT notification, WPARAM wparam, LPARAM, LONG_PTR data) {
  auto* reply = reinterpret_cast<Reply*>(data);
  if (notification == TDN_BUTTON_CLICKED) reply->pressed = static_cast<int>(wparam);
  if (notification == TDN_CREATED && reply->shown != nullptr && *reply->shown) {
    try {
      (*reply->shown)(window);
    } catch (...) {
    }
  }
  return S_OK;
}

}  // namespace

bool run_dialog(const MessageDialog& dialog, const std::function<void(HWND window)>& shown) {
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
  Reply reply;
  reply.shown = &shown;
  config.pfCallback = &on_dialog;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&reply);
  if (FAILED(TaskDialogIndirect(&config, nullptr, nullptr, nullptr))) return false;
  return reply.pressed == kAccept || reply.pressed == IDOK;
}

struct Win32Dialogs::Open {
  std::thread thread;
  HWND window = nullptr;  // while the dialog is shown
  bool over = false;      // the thread has nothing left to do
};

Win32Dialogs::~Win32Dialogs() {
  std::list<std::shared_ptr<Open>> open;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    // As the close box does: the dialog answers false.
    for (const auto& entry : open_)
      if (entry->window != nullptr) PostMessageW(entry->window, WM_CLOSE, 0, 0);
    open.swap(open_);
  }
  for (const auto& entry : open)
    if (entry->thread.joinable()) entry->thread.join();
}

void Win32Dialogs::show(const MessageDialog& dialog, std::function<void(bool accepted)> closed) {
  auto entry = std::make_shared<Open>();
  std::lock_guard lock(mutex_);
  // The threads of dialogs that have gone.
  for (auto it = open_.begin(); it != open_.end();) {
    if ((*it)->over) {
      (*it)->thread.join();
      it = open_.erase(it);
    } else {
      ++it;
    }
  }
  try {
    entry->thread = std::thread([this, entry, dialog, closed]() mutable {
      // Nothing may leave a thread's function: a failure is a dialog that answers false.
      bool accepted = false;
      try {
        accepted = run_dialog(dialog, [this, &entry](HWND window) {
          std::lock_guard lock(mutex_);
          entry->window = window;
          if (closing_) PostMessageW(window, WM_CLOSE, 0, 0);
        });
      } catch (...) {
      }
      try {
        shell_.post_to_main([closed = std::move(closed), accepted] {
          if (closed) closed(accepted);
        });
      } catch (...) {
      }
      std::lock_guard lock(mutex_);
      entry->window = nullptr;
      entry->over = true;
    });
  } catch (...) {
    shell_.post_to_main([closed = std::move(closed)] {
      if (closed) closed(false);
    });
    return;
  }
  open_.push_back(std::move(entry));
}

}  // namespace zelk::platform::win32
