// Closing hides the main window; showing brings it back; quitting ends the program.
#pragma once

#include <string_view>

namespace zelk {

class App;

// Leave minimized, show, focus; every failure ignored. Nothing without a main window.
void show_main_window(App& app);

// The close request of the main window: always prevents the close (returns true).
bool hide_on_close(App& app);

// Ends the event loop with exit code 0; what follows the loop writes the window state. The
// tray's quit item and the setup program's quit request both end the program so.
void quit_program(App& app);

}  // namespace zelk
