// The stand-in page host of a test build on Windows: a plain top-level window that loads
// nothing, in place of the WebView2 main window (Wine has no WebView2 runtime), so that the
// start-up, the tray, the single instance, dialogs and the window's own behaviour run under Wine.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/window_list.h"
#include "platform/win32/icon_image.h"

namespace zelk::platform::win32 {

class StandInWindow final : public Window {
 public:
  StandInWindow(const WindowConfig& config, WindowHandlers handlers, std::string_view icon_png);
  ~StandInWindow() override;
  StandInWindow(const StandInWindow&) = delete;
  StandInWindow& operator=(const StandInWindow&) = delete;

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

}  // namespace zelk::platform::win32
