// Closing hides the main window; showing brings it back.
#pragma once

#include <string_view>

namespace zelk {

class App;

// Leave minimized, show, focus; every failure ignored. Nothing without a main window.
void show_main_window(App& app);

// The close request of the main window: always prevents the close (returns true).
bool hide_on_close(App& app);

}  // namespace zelk
