// Whether the page's own request to print (window.print()) shows the print dialog, and the
// page's print events around the dialog.
#pragma once

#include <string>

namespace zelk {

class App;

// Only while the window is on screen: a page hidden in the tray or minimized does not pop a
// dialog up out of nowhere. The user's own print key always prints.
bool page_may_print(App& app);

// A top-document script: window.print() tells the page beforeprint before the dialog and
// afterprint after it, whether the user prints or cancels. The engine's own print events inside
// the call are held back, so that the page hears each once.
std::string print_events_script();

// What the print key runs in the page: the same print as the page's own.
inline constexpr const char* kPrintKeyScript = "window.print();";

}  // namespace zelk
