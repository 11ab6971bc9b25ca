// The documents that are reading the clipboard now, as the web-process module reports them
// (clipboard_read_protocol.h): the facts a clipboard request of the engine is decided on.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "platform/main_window.h"

typedef struct _WebKitUserMessage WebKitUserMessage;

namespace zelk::platform::gtk {

class ClipboardAskers {
 public:
  // Takes the module's report; false for a message of another kind.
  bool message(WebKitUserMessage* message);

  // The document of the oldest call still open, which the engine's request now belongs to;
  // none when no call is open.
  std::optional<AskingDocument> take();

  // The web process ended: its calls with it.
  void clear() { open_.clear(); }

 private:
  std::deque<std::pair<std::uint64_t, AskingDocument>> open_;
};

}  // namespace zelk::platform::gtk
