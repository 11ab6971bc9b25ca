// The web engine's set-up shared by every view: the web context (data folders, cookies, memory
// limits, the embedded scheme, no page notifications) and the settings of a view.
#pragma once

#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"
#include "platform/main_window.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;

namespace zelk::platform::gtk {

// The folders the engine keeps a program's site data and cache in: named after the application
// identifier under the XDG data and cache homes.
struct WebDataFolders {
  std::string data;
  std::string cache;
};
WebDataFolders web_data_folders(const std::string& app_id);

// A web context for the program's views. `options` must outlive it.
GObjectPtr<WebKitWebContext> make_web_context(const BackendOptions& options);

// The settings of the main view: its user agent, media for voice calls, and the engine options.
GObjectPtr<WebKitSettings> make_view_settings(const BackendOptions& options, const WindowConfig& config);

}  // namespace zelk::platform::gtk
