// The program's windows: the webview runtime they run on, creating a window with its webview,
// and finding one by its label.
#pragma once

#include <optional>
#include <string>

#include "platform/main_window.h"
#include "platform/result.h"

namespace zelk::platform {

// The webview runtime as the backend knows it: either a Chromium-based runtime whose version the
// user agent names, or a runtime with an agent text of its own that the program extends.
struct WebviewRuntime {
  Result<std::string> version;             // the runtime's version text
  std::optional<std::string> native_agent;  // set when the runtime's own agent text is kept
  std::string os_tag;                      // "windows", "linux"
  // The engine leaves a microphone track's sample rate at 0 unless the page asks for one, and
  // its MediaRecorder then records nothing from it (WebKitGTK's GStreamer capture).
  bool microphone_needs_sample_rate = false;
};

class Windows {
 public:
  virtual ~Windows() = default;
  virtual WebviewRuntime runtime() const = 0;
  // Creates a window with its webview; `handlers.created` runs before this returns.
  virtual Result<Window*> create(const WindowConfig& config, WindowHandlers handlers) = 0;
  virtual Window* find(const std::string& label) = 0;
};

}  // namespace zelk::platform
