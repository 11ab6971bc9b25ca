// The UI process's part of the navigation guard's set-up: the program's web-process module is
// loaded from its folder in the program folder, and the scheme that stopped requests are sent
// to fails every load as cancelled (navigation_guard_protocol.h).
#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace zelk::platform::gtk {

// The folder WebKit loads the module from: beside the executable.
std::string navigation_guard_folder();

// On a new context, before its first view.
void install_navigation_guard(WebKitWebContext* context);

}  // namespace zelk::platform::gtk
