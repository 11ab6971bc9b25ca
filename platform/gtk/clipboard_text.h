// Plain text on the clipboard in the form the web engine reads.
#pragma once

#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace zelk::platform::gtk {

// The engine takes clipboard text only as "text/plain;charset=utf-8" (for a paste and for the
// page's clipboard reads); many X programs offer plain text only as UTF8_STRING or STRING, and
// the page would get nothing. While the window has the focus, such text-only content (when the
// window gets the focus, or when the clipboard changes) is offered again by this program with
// the same text in every text form, as clipboard managers do. Nothing else is touched: content
// with any other form (images, rich text, files) stays with its owner.
class ClipboardText {
 public:
  explicit ClipboardText(GtkWidget* window);
  ~ClipboardText();

  ClipboardText(const ClipboardText&) = delete;
  ClipboardText& operator=(const ClipboardText&) = delete;

  void check();

 private:
  GtkWidget* window_;
  std::shared_ptr<bool> alive_;  // shared with the clipboard replies still on their way
};

}  // namespace zelk::platform::gtk
