// The main window on Windows: a top-level window holding a WebView2 controller, with the page
// bridge, the navigation, new-window, permission and download handlers the core installs, and
// the window operations and reads of platform::Window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.h"
#include "platform/window_list.h"

namespace zelk::platform::win32 {

class WebviewLoader;

struct WebviewOptions {
  std::string app_id;           // names the webview's profile folder
  std::string embedded_scheme;  // its addresses are answered from `embedded_file`
  std::function<std::optional<std::string>(std::string_view path)> embedded_file;
  std::string_view icon_png;  // the window's icon, PNG bytes; empty: the system's
  bool developer_tools = false;
};

class Win32MainWindow : public platform::Window {
 public:
  // The native window, without its webview yet. `shell` hands replies made on other threads to
  // the main thread and `options` is the list's; both outlive the window.
  static Result<std::unique_ptr<Win32MainWindow>> create(platform::Shell& shell, const WebviewOptions& options,
                                                         const platform::WindowConfig& config,
                                                         platform::WindowHandlers handlers);

  // Once the window is in the program's list: the created handler (the saved placement is
  // restored there), the window shown when it is meant to be, and the webview started, which
  // arrives on the message loop.
  virtual void start(const WebviewLoader& loader) = 0;
};

}  // namespace zelk::platform::win32
