// Message dialogs: a title, the information icon, a message and one of three button sets.
#pragma once

#include <functional>
#include <string>

namespace zelk::platform {

enum class DialogButtons {
  Ok,             // one button with the system's own OK caption
  Single,         // one button labelled `accept_label`
  AcceptDecline,  // `accept_label` (the default) and `decline_label`
};

struct MessageDialog {
  std::string title;
  std::string message;
  DialogButtons buttons = DialogButtons::Ok;
  std::string accept_label;
  std::string decline_label;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows the dialog without an owner window and returns at once; called on the main thread.
  // `closed` runs once, on the main thread: true when the accept button, the single button or
  // OK was pressed, false for any other way the dialog went (Esc, the close box, a dialog that
  // could not be shown).
  virtual void show(const MessageDialog& dialog, std::function<void(bool accepted)> closed) = 0;
};

}  // namespace zelk::platform
