// In the web process: every document's clipboard reads are reported to the backend as they are
// made, with the frame that makes them (clipboard_read_protocol.h).
#pragma once

typedef struct _WebKitFrame WebKitFrame;
typedef struct _WebKitWebPage WebKitWebPage;

namespace zelk::platform::gtk::web {

// For the new window object of `frame` in `page`, before the document's own scripts run.
void report_clipboard_calls(WebKitWebPage* page, WebKitFrame* frame);

}  // namespace zelk::platform::gtk::web
