// The program's windows on Windows (in practice the one main window) and what they share: the
// WebView2 main window, or, in a test build, the stand-in page host (Wine has no WebView2).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "platform/win32/main_window.h"
#include "platform/window_list.h"

namespace zelk::platform::win32 {

class Win32WindowList final : public platform::Windows {
 public:
  // `shell` hands replies made on other threads to the main thread; it outlives the windows.
  // With `stand_in_page_host`, the pages are hosted in the stand-in (see stand_in_window.h).
  Win32WindowList(platform::Shell& shell, WebviewOptions options, bool stand_in_page_host = false);
  ~Win32WindowList() override;
  Win32WindowList(const Win32WindowList&) = delete;
  Win32WindowList& operator=(const Win32WindowList&) = delete;

  platform::WebviewRuntime runtime() const override;
  // Fails without a window when the WebView2 loader or runtime is missing, with the runtime's
  // error; the webview itself arrives on the message loop after this returns.
  Result<platform::Window*> create(const platform::WindowConfig& config, platform::WindowHandlers handlers) override;
  platform::Window* find(const std::string& label) override;

 private:
  Result<platform::Window*> create_stand_in(const platform::WindowConfig& config, platform::WindowHandlers handlers);

  platform::Shell& shell_;
  WebviewOptions options_;
  bool stand_in_;
  std::vector<std::unique_ptr<platform::Window>> windows_;
};

}  // namespace zelk::platform::win32
