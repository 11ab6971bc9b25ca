// Message dialogs on Windows: task dialogs with the information icon and the program's own
// button labels, run from the message loop so that the caller never waits for the answer.
#pragma once

#include "platform/dialogs.h"
#include "platform/shell.h"

namespace zelk::platform::win32 {

class Win32Dialogs final : public Dialogs {
 public:
  explicit Win32Dialogs(Shell& shell) : shell_(shell) {}
  void show(const MessageDialog& dialog, std::function<void(bool accepted)> closed) override;

 private:
  Shell& shell_;
};

// Shows the dialog and waits for the answer (its own message loop keeps the program's running).
bool run_dialog(const MessageDialog& dialog);

}  // namespace zelk::platform::win32
