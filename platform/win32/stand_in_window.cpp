// The stand-in page host: a top-level window with the operations the core asks of the main
// window, the taskbar button's overlay through ITaskbarList3, and the monitors for the
// placement checks.
#include "platform/win32/stand_in_window.h"

#include <algorithm>

#include "platform/win32/error_text.h"
#include "platform/win32/program_icon.h"
#include "platform/win32/text.h"
#include "platform/win32/window_frame.h"

namespace zelk::platform::win32 {

namespace {

constexpr wchar_t kClassName[] = L"ZELK-main";
constexpr DWORD kDecorated = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

Status failed(const char* what) { return fail(std::string(what) + ": " + error_text(GetLastError())); }

double scale_of(HWND window) {
  HDC dc = GetDC(window);
  const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc != nullptr) ReleaseDC(window, dc);
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

}  // namespace

StandInWindow::StandInWindow(const WindowConfig& config, WindowHandlers handlers, std::string_view icon_png)
    : label_(config.label), handlers_(std::move(handlers)) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  static const bool registered = [module] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &StandInWindow::window_proc;
    window_class.hInstance = module;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kClassName;
    // The program's icon resource, as the real main window's class has it.
    const ProgramIcons icons = program_icons(module);
    window_class.hIcon = icons.big;
    window_class.hIconSm = icons.small;
    return RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
  window_ = CreateWindowExW(0, kClassName, widen(config.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, module, this);
  if (window_ == nullptr) {
    created_ = failed("cannot create the window");
    return;
  }
  // An executable without the program's icon (a test's) shows the core's picture instead.
  const bool class_icon = GetClassLongPtrW(window_, GCLP_HICON) != 0;
  if (auto picture = class_icon ? std::nullopt : decode_png(icon_png, 32)) {
    icon_ = icon_from_rgba(*picture);
    if (icon_) {
      SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
      SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.get()));
    }
  }
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&taskbar_))) ||
      FAILED(taskbar_->HrInit())) {
    if (taskbar_ != nullptr) taskbar_->Release();
    taskbar_ = nullptr;
  }
  (void)set_inner_size_logical(config.size);
  if (handlers_.created) handlers_.created(*this);
  if (config.visible) (void)show();
  url_ = config.url;
}

StandInWindow::~StandInWindow() {
  if (taskbar_ != nullptr) taskbar_->Release();
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void StandInWindow::load_url(const std::string& url) { url_ = url; }  // the stand-in loads nothing
void StandInWindow::evaluate_script(const std::string&) {}               // there is no page to run it in
std::optional<std::string> StandInWindow::current_url() const { return url_; }
void StandInWindow::reload(bool) {}  // nothing loaded, nothing to load again
void StandInWindow::set_zoom(double) {}

Status StandInWindow::show() {
  ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
  report_first_shown();
  return ok();
}

void StandInWindow::listed() {
  listed_ = true;
  if (IsWindowVisible(window_)) report_first_shown();
}

void StandInWindow::report_first_shown() {
  if (!listed_ || first_shown_) return;
  first_shown_ = true;
  if (handlers_.first_shown) handlers_.first_shown();
}
Status StandInWindow::hide() {
  ShowWindow(window_, SW_HIDE);
  return ok();
}
Status StandInWindow::focus() {
  SetForegroundWindow(window_);
  SetFocus(window_);
  return ok();
}
Status StandInWindow::minimize() {
  ShowWindow(window_, SW_MINIMIZE);
  return ok();
}
Status StandInWindow::unminimize() {
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  return ok();
}
Status StandInWindow::unmaximize() {
  if (IsZoomed(window_)) ShowWindow(window_, SW_RESTORE);
  return ok();
}
Status StandInWindow::unfullscreen() { return ok(); }  // the window never goes full screen

Status StandInWindow::center() {
  RECT outer{};
  if (!GetWindowRect(window_, &outer)) return failed("cannot read the window's place");
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info)) return failed("no monitor");
  const RECT& work = info.rcWork;
  const LONG width = outer.right - outer.left;
  const LONG height = outer.bottom - outer.top;
  if (!SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
                    work.top + (work.bottom - work.top - height) / 2, 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
    return failed("cannot move the window");
  return ok();
}

Status StandInWindow::set_decorated(bool decorated) {
  LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
  style = decorated ? (style | kDecorated) : (style & ~static_cast<LONG_PTR>(kDecorated));
  SetWindowLongPtrW(window_, GWL_STYLE, style);
  SetWindowPos(window_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return ok();
}

Status StandInWindow::set_position(PhysicalPosition position) {
  if (!SetWindowPos(window_, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
    return failed("cannot move the window");
  return ok();
}

Status StandInWindow::set_inner_size(PhysicalSize size) {
  RECT rect{0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)));
  if (!SetWindowPos(window_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
    return failed("cannot resize the window");
  return ok();
}

Status StandInWindow::set_inner_size_logical(LogicalSize size) {
  if (size.width <= 0 || size.height <= 0) return ok();
  const double scale = scale_of(window_);
  return set_inner_size({static_cast<std::uint32_t>(size.width * scale + 0.5),
                         static_cast<std::uint32_t>(size.height * scale + 0.5)});
}

Status StandInWindow::set_overlay_icon(const std::optional<OverlayIcon>& overlay) {
  if (taskbar_ == nullptr) return fail("there is no taskbar");
  UniqueIcon icon = overlay ? icon_from_rgba(overlay->image) : nullptr;
  if (overlay && !icon) return fail("cannot make the overlay icon");
  const std::wstring description = overlay ? widen(overlay->description) : std::wstring();
  const HRESULT result = taskbar_->SetOverlayIcon(window_, icon.get(), overlay ? description.c_str() : nullptr);
  if (FAILED(result)) return fail("the taskbar refused the overlay: " + error_text(static_cast<unsigned long>(result)));
  overlay_ = std::move(icon);  // kept while the taskbar shows it
  return ok();
}

Result<bool> StandInWindow::is_visible() const { return IsWindowVisible(window_) != 0; }
Result<bool> StandInWindow::is_minimized() const { return IsIconic(window_) != 0; }
Result<bool> StandInWindow::is_maximized() const { return IsZoomed(window_) != 0; }
Result<bool> StandInWindow::is_decorated() const {
  return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

Result<PhysicalSize> StandInWindow::inner_size() const {
  RECT rect{};
  if (!GetClientRect(window_, &rect)) return std::unexpected(failed("cannot read the window's size").error());
  return PhysicalSize{static_cast<std::uint32_t>(rect.right - rect.left), static_cast<std::uint32_t>(rect.bottom - rect.top)};
}

Result<PhysicalPosition> StandInWindow::outer_position() const {
  RECT rect{};
  if (!GetWindowRect(window_, &rect)) return std::unexpected(failed("cannot read the window's place").error());
  return PhysicalPosition{rect.left, rect.top};
}

Result<double> StandInWindow::scale_factor() const { return scale_of(window_); }

std::vector<MonitorRect> StandInWindow::monitors() const {
  std::vector<MonitorRect> found;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR, HDC, LPRECT rect, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<MonitorRect>*>(data)->push_back(
            {rect->left, rect->top, static_cast<std::uint32_t>(rect->right - rect->left),
             static_cast<std::uint32_t>(rect->bottom - rect->top)});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::optional<MonitorRect> StandInWindow::work_area() const { return monitor_work_area(window_); }
FrameExtents StandInWindow::frame_extents() const { return window_frame_extents(window_); }

LRESULT StandInWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      if (handlers_.close_requested && handlers_.close_requested()) return 0;
      break;
    case WM_MOVE:
      if (handlers_.moved) {
        RECT rect{};
        GetWindowRect(window_, &rect);
        handlers_.moved({rect.left, rect.top});
      }
      return 0;
    case WM_SHOWWINDOW:
      if (handlers_.visibility_changed) handlers_.visibility_changed(wparam != FALSE);
      break;
    case WM_SIZE:
      if (handlers_.resized && wparam != SIZE_MINIMIZED)
        handlers_.resized({LOWORD(lparam), HIWORD(lparam)});
      return 0;
    default: break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

LRESULT CALLBACK StandInWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<StandInWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<StandInWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  try {
    return self->on_message(message, wparam, lparam);
  } catch (...) {
    return 0;  // nothing crosses the window procedure
  }
}

}  // namespace zelk::platform::win32
