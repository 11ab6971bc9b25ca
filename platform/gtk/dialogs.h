// Message dialogs with GTK: an information-icon dialog without an owner window, shown without
// blocking the main loop.
#pragma once

#include "platform/dialogs.h"

namespace zelk::platform::gtk {

class GtkDialogs final : public Dialogs {
 public:
  // `expose_text` (test builds): the message and button labels also go on the dialog's window
  // as the property _ZELK_TEST_DIALOG, for the desktop tests to read.
  explicit GtkDialogs(bool expose_text) : expose_text_(expose_text) {}
  void show(const MessageDialog& dialog, std::function<void(bool accepted)> closed) override;

 private:
  bool expose_text_;
};

}  // namespace zelk::platform::gtk
