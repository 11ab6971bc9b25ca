// The main window on Windows. The webview (WebView2) is not part of this build: a test build
// hosts its pages in a stand-in that loads nothing, so that the start-up, the tray, the single
// instance, dialogs and the window's own behaviour run under Wine; a release build reports that
// there is no webview runtime, which ends its start with the start failure.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/window.h"
#include "platform/win32/icon_image.h"

namespace zelk::platform::win32 {

class Win32Window final : public Window {
 public:
  Win32Window(const WindowConfig& config, WindowHandlers handlers, std::string_view icon_png);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  Status created() const { return created_; }
  HWND handle() const { return window_; }

  const std::string& label() const override { return label_; }
  void load_url(const std::string& url) override;
  void evaluate_script(const std::string& script) override;
  std::optional<std::string> current_url() const override;
  void reload(bool bypass_cache) override;
  void set_zoom(double level) override;
  bool network_available() const override { return true; }  // the stand-in reaches nothing
  Status show() override;
  Status hide() override;
  Status focus() override;
  Status minimize() override;
  Status unminimize() override;
  Status unmaximize() override;
  Status unfullscreen() override;
  Status center() override;
  Status set_decorated(bool decorated) override;
  Status set_position(PhysicalPosition position) override;
  Status set_inner_size(PhysicalSize size) override;
  Status set_inner_size_logical(LogicalSize size) override;
  Status set_overlay_icon(const std::optional<OverlayIcon>& overlay) override;
  Result<bool> is_visible() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_decorated() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<double> scale_factor() const override;
  std::vector<MonitorRect> monitors() const override;
  std::optional<MonitorRect> work_area() const override;
  FrameExtents frame_extents() const override;

  // The window is in the program's list now: its first showing is reported from here on (the
  // one of a window made visible is reported at once).
  void listed();

 private:
  void report_first_shown();

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);

  std::string label_;
  WindowHandlers handlers_;
  HWND window_ = nullptr;
  Status created_;
  std::optional<std::string> url_;
  UniqueIcon icon_;
  UniqueIcon overlay_;
  ITaskbarList3* taskbar_ = nullptr;
  bool listed_ = false;
  bool first_shown_ = false;
};

class Win32Windows final : public Windows {
 public:
  Win32Windows(bool stand_in_page_host, std::string_view icon_png)
      : stand_in_(stand_in_page_host), icon_png_(icon_png) {}
  WebviewRuntime runtime() const override;
  Result<Window*> create(const WindowConfig& config, WindowHandlers handlers) override;
  Window* find(const std::string& label) override;

 private:
  bool stand_in_;
  std::string_view icon_png_;
  std::vector<std::unique_ptr<Win32Window>> windows_;
};

}  // namespace zelk::platform::win32
