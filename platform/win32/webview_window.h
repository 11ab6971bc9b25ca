// The main window on Windows: a top-level window holding a WebView2 controller, with the page
// bridge, the navigation, new-window, permission and download handlers the core installs, and
// the window operations and reads of platform::Window.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "platform/window.h"

namespace zelk::platform::win32 {

struct WebviewOptions {
  std::string app_id;           // names the webview's profile folder
  std::string embedded_scheme;  // its addresses are answered from `embedded_file`
  std::function<std::optional<std::string>(std::string_view path)> embedded_file;
  std::string_view icon_png;  // the window's icon, PNG bytes; empty: the system's
};

// The relay of the page bridge for WebView2, run with the shared page script at document
// creation in the top frame only.
extern const char* const kWebviewBridgeScript;

class WebviewWindows final : public platform::Windows {
 public:
  // `shell` hands replies made on other threads to the main thread; it outlives the windows.
  WebviewWindows(platform::Shell& shell, WebviewOptions options);
  ~WebviewWindows() override;

  platform::WebviewRuntime runtime() const override;
  // Fails without a window when the WebView2 loader or runtime is missing, with the runtime's
  // error; the webview itself arrives on the message loop after this returns.
  Result<platform::Window*> create(const platform::WindowConfig& config, platform::WindowHandlers handlers) override;
  platform::Window* find(const std::string& label) override;

 private:
  platform::Shell& shell_;
  WebviewOptions options_;
  std::vector<std::unique_ptr<platform::Window>> windows_;
};

}  // namespace zelk::platform::win32
