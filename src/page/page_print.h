// Whether the page's own request to print (window.print()) shows the print dialog.
#pragma once

namespace zelk {

class App;

// Only while the window is on screen: a page hidden in the tray or minimized does not pop a
// dialog up out of nowhere. The user's own print key always prints.
bool page_may_print(App& app);

}  // namespace zelk
