// In the web process: frames other than the top one cannot read the clipboard.
#pragma once

typedef struct _WebKitFrame WebKitFrame;

namespace zelk::platform::gtk::web {

// Called as a frame's window object is made, before any of the frame's own scripts run.
void refuse_clipboard_reads(WebKitFrame* frame);

}  // namespace zelk::platform::gtk::web
