// Closing hides the main window; showing brings it back; quitting ends the program.
#pragma once

#include <chrono>
#include <string_view>

#include "platform/main_window.h"

namespace zelk {

class App;

// Leave minimized, show, focus; every failure ignored. Nothing without a main window.
void show_main_window(App& app);

// The close request of the main window: always prevents the close (returns true).
bool hide_on_close(App& app);

// How long the page has, at most, between a quit and the end of the program, whatever it does
// (a question it asks stops the clock: the user answers it), and the waits while it is let go.
inline constexpr std::chrono::milliseconds kQuitPageTime{2000};
inline constexpr platform::PageLeaving kPageLeaving{.hidden_wait = std::chrono::milliseconds(200),
                                                    .unload_wait = std::chrono::milliseconds(500)};

// Lets the page go (it hears that it is hidden and unloads; a beforeunload that asks is asked
// while the window is on screen) and then ends the event loop with exit code 0; what follows
// the loop writes the window state. Ends within kQuitPageTime when the page does not finish;
// the user's "stay" takes the quit back. The tray's quit item and the setup program's quit
// request both end the program so; a second quit while one is under way changes nothing.
void quit_program(App& app);

// The system asks the program to end (the session or the terminal ending): the page is let go
// as at a quit, but a question it asks is answered "leave", so the program ends within
// kQuitPageTime whatever the page does.
void quit_program_unattended(App& app);

// The main window's handlers for the page's window.close() and the page's dialogs.
void add_page_lifecycle_handlers(App& app, platform::WindowHandlers& handlers);

}  // namespace zelk
