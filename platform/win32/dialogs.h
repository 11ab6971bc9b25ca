// Message dialogs on Windows: task dialogs with the information icon and the program's own
// button labels, each on a thread of its own, so that neither the main thread nor another
// dialog waits for an answer.
#pragma once

#include <windows.h>

#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "platform/dialogs.h"
#include "platform/shell.h"

namespace zelk::platform::win32 {

class Win32Dialogs final : public Dialogs {
 public:
  explicit Win32Dialogs(Shell& shell) : shell_(shell) {}
  // Closes the dialogs still open and waits for their threads. Their answers go nowhere then:
  // the shell's loop is over.
  ~Win32Dialogs() override;
  Win32Dialogs(const Win32Dialogs&) = delete;
  Win32Dialogs& operator=(const Win32Dialogs&) = delete;

  void show(const MessageDialog& dialog, std::function<void(bool accepted)> closed) override;

 private:
  struct Open;

  Shell& shell_;
  std::mutex mutex_;
  std::list<std::shared_ptr<Open>> open_;
  bool closing_ = false;
};

// Shows the dialog and waits for the answer, running the dialog's own message loop on the
// calling thread. `shown` gets the dialog's window once it exists.
bool run_dialog(const MessageDialog& dialog, const std::function<void(HWND window)>& shown = {});

}  // namespace zelk::platform::win32
