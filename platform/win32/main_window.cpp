// The WebView2 main window: creation through the loader, the controller's events turned into
// the core's handlers (the bridge, downloads and permissions in files of their own), and the
// Win32 window operations. Every decision is the core's; this file only carries them out.
#include "platform/win32/main_window.h"

#include <windows.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "platform/win32/bridge.h"
#include "platform/win32/co_text.h"
#include "platform/win32/com_callback.h"
#include "platform/win32/downloads.h"
#include "platform/win32/error_text.h"
#include "platform/win32/icon_image.h"
#include "platform/win32/program_icon.h"
#include "platform/win32/known_folders.h"
#include "platform/win32/network_watch.h"
#include "platform/win32/permission_dialog.h"
#include "platform/win32/text.h"
#include "platform/win32/webview_events.h"
#include "platform/win32/webview_loader.h"
#include "platform/win32/webview_options.h"
#include "platform/win32/window_frame.h"

namespace zelk::platform::win32 {

namespace {

// Hosts the WebView2 page in a Win32 window that lives as long as the program.
// Win32MainWindow::create makes the hidden native window; start() then shows it and asks for the
// environment, which leads through environment_ready to controller_ready, where settings, scripts
// and events are set before the first navigation. Window messages come in through window_procedure
// and handle(), runtime events through COM callbacks, and both end in the core's handlers.
// Callbacks reach the window only through the shared cell self_, so late ones find nothing. When
// the runtime ends, engine_ended empties the webview members and may run the same chain again.
constexpr const wchar_t* kWindowClass = L"ZelkDesktopWebviewWindow";

// Sent to top-level windows when Explorer (re)makes the taskbar: its buttons start bare.
UINT taskbar_button_created() {
  // Registered once, as the same string gives the same number for the whole session. It is 0 when
  // registration failed, which callers test, because 0 is also WM_NULL.
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

// Pixels per logical unit, with 96 DPI as 1.0: a window at 144 DPI gives 1.5. Without a window the
// system's DPI stands in, and a DPI of 0 (an invalid handle) counts as 1.0, so that sizes never
// collapse to nothing.
double dpi_scale(HWND window) {
  const UINT dpi = window != nullptr ? GetDpiForWindow(window) : GetDpiForSystem();
  return dpi == 0 ? 1.0 : dpi / 96.0;
}

// Owns the native window and the COM objects of the page. The members controller_, webview_ and
// environment_ can be empty at almost any time: before the asynchronous start is through, and
// again between the end of the runtime and its remake. Methods therefore test them and either keep
// the wish for later (address, zoom) or drop the call (scripts, reload).
class WebviewWindow final : public Win32MainWindow {
 public:
  WebviewWindow(platform::Shell& shell, const WebviewOptions& options, platform::WindowConfig config,
                platform::WindowHandlers handlers)
      : shell_(shell), options_(options), config_(std::move(config)), handlers_(std::move(handlers)),
        self_(std::make_shared<WebviewWindow*>(this)),
        bridge_(shell, handlers_.command,
                [this](const std::string& json) {
                  // Without a webview the message is dropped, as the page that would have read it
                  // is gone or not there yet.
                  if (webview_) webview_->PostWebMessageAsJson(widen(json).c_str());
                }),
        downloads_(shell, handlers_.download, [this] { return hwnd_; }) {}

  // The order matters. The cell is emptied first, so callbacks fired while closing find no window;
  // the controller is closed while its parent window still exists; the user data is cleared last,
  // so the messages DestroyWindow sends get the default treatment and do not enter a
  // half-destroyed object.
  ~WebviewWindow() override {
    *self_ = nullptr;
    if (controller_) controller_->Close();
    if (hwnd_ != nullptr) {
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
  }

  // Makes the window without showing it, since WS_OVERLAPPEDWINDOW does not include WS_VISIBLE.
  // The configured size is the logical size of the client area: 800 by 600 at 144 DPI becomes 1200
  // by 900 pixels, and the frame is then added around that.
  Status make_native_window() {
    const double scale = dpi_scale(nullptr);
    RECT frame{0, 0, static_cast<LONG>(config_.size.width * scale), static_cast<LONG>(config_.size.height * scale)};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, GetDpiForSystem());
    // The last argument, this, travels to window_procedure in the creation data. That stores it
    // and sets hwnd_ during WM_NCCREATE, so messages sent before this call returns already have a
    // usable handle.
    hwnd_ = CreateWindowExW(0, kWindowClass, widen(config_.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
    if (hwnd_ == nullptr) return fail("the window could not be created: " + error_text(GetLastError()));
    // An executable without the program's icon (a test's) shows the core's picture instead.
    const bool class_icon = GetClassLongPtrW(hwnd_, GCLP_HICON) != 0;
    if (auto picture = class_icon ? std::nullopt : decode_png(options_.icon_png, 32)) {
      icon_ = icon_from_rgba(*picture);
      // WM_SETICON does not take the icon over, so icon_ has to keep it for as long as the window
      // lives.
      if (icon_) {
        SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
        SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.get()));
      }
    }
    // A program run with raised rights still hears of a new taskbar from Explorer, which runs
    // with the user's.
    if (taskbar_button_created() != 0)
      ChangeWindowMessageFilterEx(hwnd_, taskbar_button_created(), MSGFLT_ALLOW, nullptr);
    make_taskbar_list();
    return {};
  }

  // Starts from an empty pointer, so a failure at any step leaves taskbar_ empty and apply_overlay
  // reports that there is no taskbar. It runs at creation and again for each new taskbar.
  void make_taskbar_list() {
    taskbar_ = {};
    ITaskbarList3* taskbar = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&taskbar)))) {
      taskbar_ = ComPtr<ITaskbarList3>::adopt(taskbar);
      // The taskbar list must be initialised before its other methods are used; one that refuses
      // is let go.
      if (FAILED(taskbar_->HrInit())) taskbar_ = {};
    }
  }

  // The created handler (the saved placement is restored there), the window shown when it is
  // meant to be, and the webview started.
  void start(const WebviewLoader& loader) override {
    // Kept so that engine_ended can start a webview again without the caller.
    loader_ = &loader;
    // The page recovery tries again at once when the network comes back.
    if (handlers_.network_changed) network_ = std::make_unique<NetworkWatch>(shell_, handlers_.network_changed);
    // Runs before listed_ is set: a showing from inside this handler is not reported as the first
    // one. The report then comes with the next show_as that finds the window visible.
    if (handlers_.created) handlers_.created(*this);
    listed_ = true;
    if (config_.visible) show_as(SW_SHOW);
    start_webview(loader);
  }

  // Starts the webview; it arrives on the message loop.
  void start_webview(const WebviewLoader& loader) {
    // Stays empty when the local application data folder is unknown; the loader is then given null
    // in place of a path.
    std::wstring profile;
    if (auto local = local_app_data()) profile = (*local / widen(options_.app_id) / L"EBWebView").wstring();
    // The environment may arrive after the window is gone. The callback holds only a weak
    // reference to the cell, so it neither keeps the cell alive nor trusts a raw pointer.
    std::weak_ptr<WebviewWindow*> weak = self_;
    auto* done = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                               &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                               ICoreWebView2Environment*>(
        std::function<HRESULT(HRESULT, ICoreWebView2Environment*)>(
            [weak](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
              auto self = weak.lock();
              // Two cases end here: the cell itself has gone, or the destructor has emptied it and
              // is still at work.
              if (!self || *self == nullptr) return S_OK;
              (*self)->environment_ready(result, environment);
              return S_OK;
            }));
    // The runtime serves the embedded pages' scheme only when it is registered here.
    const auto environment_options = webview_environment_options(widen(options_.embedded_scheme));
    const HRESULT started =
        loader.create_environment(profile.empty() ? nullptr : profile.c_str(), environment_options.get(), done);
    // Gives back this function's own reference; whoever still has to call the handler holds one of
    // its own.
    done->Release();
    // A failure has two ways in, this immediate result and the one passed to the callback. Both go
    // to webview_failed.
    if (FAILED(started)) webview_failed("the WebView2 environment could not be made", started);
  }

  // Returns 0 for what is dealt with here and passes on to DefWindowProcW what still needs the
  // system's own handling. The controller may be missing in each case, as messages arrive before
  // the webview does.
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    // Tested outside the switch because the number is known only at run time. The test against 0
    // keeps WM_NULL from matching when registration failed.
    if (message == taskbar_button_created() && message != 0) {
      // The taskbar list that knew the old taskbar may be gone with it; the new button has no
      // overlay until it is given again.
      make_taskbar_list();
      if (overlay_wanted_) (void)apply_overlay(*overlay_wanted_);
      return 0;
    }
    switch (message) {
      // The webview does not follow its parent's size by itself, so each change is passed on here.
      case WM_SIZE:
        fit_webview();
        // A minimized window still counts as visible to IsWindowVisible, hence the separate test
        // for SIZE_MINIMIZED.
        tell_page_visibility(IsWindowVisible(hwnd_) != FALSE && wparam != SIZE_MINIMIZED);
        // Minimizing is not reported as a resize, so the core does not take the tiny size of a
        // minimized window for a chosen one. The words of lparam are the client area's width and
        // height in pixels.
        if (wparam != SIZE_MINIMIZED && handlers_.resized)
          handlers_.resized({static_cast<std::uint32_t>(LOWORD(lparam)), static_cast<std::uint32_t>(HIWORD(lparam))});
        return 0;
      case WM_SHOWWINDOW:
        // Sent before the window is shown or hidden: its own state does not say it yet.
        tell_page_visibility(wparam != FALSE && IsIconic(hwnd_) == FALSE);
        if (handlers_.visibility_changed) handlers_.visibility_changed(wparam != FALSE);
        return DefWindowProcW(hwnd_, message, wparam, lparam);
      // The high word of wparam is nonzero while the window is minimized; the focus is left alone
      // then. When the focus does go into the page, the default handling must not follow, as it
      // would set the focus back on the window itself.
      case WM_ACTIVATE:
        // Back from another window (Alt+Tab, a click on the taskbar): typing goes into the page,
        // where it was. The window itself keeps no focus of its own then.
        if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0 && controller_) {
          controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
          return 0;
        }
        return DefWindowProcW(hwnd_, message, wparam, lparam);
      // With no controller yet the focus stays on the window; controller_ready moves it in later
      // if the window is still the active one.
      case WM_SETFOCUS:
        // The focus came to the window itself (a dialog of it closed): on into the page.
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
      case WM_MOVING:
        // Pop-ups of the page and the input method's window follow the window as it is dragged.
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        return DefWindowProcW(hwnd_, message, wparam, lparam);
      // The message carries the position of the client area, while outer_position and set_position
      // deal in the outer corner. The handler is therefore given the rectangle read from the
      // window.
      case WM_MOVE:
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        if (handlers_.moved) {
          RECT outer{};
          if (GetWindowRect(hwnd_, &outer)) handlers_.moved({outer.left, outer.top});
        }
        return 0;
      // The configured limits are logical client sizes, but the system wants outer sizes in
      // pixels. A minimum of 400 by 300 at 144 DPI gives 600 by 450, plus the frame.
      case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const double scale = dpi_scale(hwnd_);
        auto outer = [&](platform::LogicalSize size) {
          RECT r{0, 0, static_cast<LONG>(size.width * scale), static_cast<LONG>(size.height * scale)};
          // The style is read afresh because set_decorated can change it: without a frame nothing
          // is added.
          AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE, 0,
                                   GetDpiForWindow(hwnd_));
          return POINT{r.right - r.left, r.bottom - r.top};
        };
        // A width of 0 means no limit, and the system's own value stays. Only the width is tested,
        // so a limit has to give both width and height.
        if (config_.min_size.width > 0) info->ptMinTrackSize = outer(config_.min_size);
        if (config_.max_size.width > 0) info->ptMaxTrackSize = outer(config_.max_size);
        return 0;
      }
      case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        // The suggested rectangle keeps the window's logical size and its place under the pointer
        // on the new monitor; computing another could throw it back across the border. The WM_SIZE
        // that follows fits the webview.
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      // A handler that returns true has dealt with the request itself. In neither case does the
      // message reach DefWindowProcW, which would destroy the window.
      case WM_CLOSE:
        if (handlers_.close_requested && handlers_.close_requested()) return 0;
        (void)show_as(SW_HIDE);  // the window lives as long as the program
        return 0;
      default:
        // WM_WINDOWPOSCHANGED has to keep coming through here, since the default handling of it is
        // what sends WM_SIZE and WM_MOVE.
        return DefWindowProcW(hwnd_, message, wparam, lparam);
    }
  }

  // Called from window_procedure during WM_NCCREATE, when CreateWindowExW has not yet returned the
  // handle to make_native_window.
  void set_hwnd(HWND hwnd) { hwnd_ = hwnd; }

  // platform::Window
  const std::string& label() const override { return config_.label; }
  void load_url(const std::string& url) override {
    // Kept even when the webview is there to navigate at once: after a remake controller_ready
    // starts from this address. Before the first webview, the last of several calls wins.
    pending_url_ = url;
    if (webview_) webview_->Navigate(widen(url).c_str());
  }
  // A script given while there is no webview is dropped, not queued, and the result of one that
  // runs is not read.
  void evaluate_script(const std::string& script) override {
    if (webview_) webview_->ExecuteScript(widen(script).c_str(), nullptr);
  }
  std::optional<std::string> current_url() const override {
    if (!webview_) return std::nullopt;
    CoText source;
    if (FAILED(webview_->get_Source(&source.text)) || source.text == nullptr) return std::nullopt;
    return source.utf8();
  }
  // The plain Reload may use the cache; leaving it out takes the DevTools protocol's Page.reload
  // with ignoreCache. Without a webview there is nothing to reload, and no request is kept.
  void reload(bool bypass_cache) override {
    if (!webview_) return;
    if (bypass_cache)
      webview_->CallDevToolsProtocolMethod(L"Page.reload", L"{\"ignoreCache\":true}", nullptr);
    else
      webview_->Reload();
  }
  void set_zoom(double level) override {
    zoom_ = level;  // its echo in ZoomFactorChanged is then no news
    // Without a controller the level waits in zoom_, and controller_ready applies it.
    if (controller_) controller_->put_ZoomFactor(level);
  }
  // The watch exists only when start() found a network_changed handler; without it the network is
  // taken to be there.
  bool network_available() const override { return network_ ? network_->available() : true; }
  std::optional<platform::MonitorRect> work_area() const override { return monitor_work_area(hwnd_); }
  platform::FrameExtents frame_extents() const override { return window_frame_extents(hwnd_); }
  Status show() override { return show_as(SW_SHOW); }
  Status hide() override { return show_as(SW_HIDE); }
  Status focus() override {
    // Restored before the active state is read below, since restoring can itself activate the
    // window.
    if (IsIconic(hwnd_)) (void)show_as(SW_RESTORE);
    // A window that becomes active moves the focus into the page itself (WM_ACTIVATE).
    const bool active = GetActiveWindow() == hwnd_;
    // Windows may refuse this, for instance when another program holds the foreground, so it can
    // fail in ordinary use.
    if (!SetForegroundWindow(hwnd_)) return fail("the window could not come to the foreground");
    // A window that was active already gets no WM_ACTIVATE from the call above, so the focus is
    // moved by hand here.
    if (active && controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return {};
  }
  Status minimize() override { return show_as(SW_MINIMIZE); }
  // The test is needed because SW_RESTORE does more than undo minimizing: it would also shrink a
  // maximized window or show a hidden one.
  Status unminimize() override { return IsIconic(hwnd_) ? show_as(SW_RESTORE) : Status{}; }
  Status unmaximize() override { return IsZoomed(hwnd_) ? show_as(SW_RESTORE) : Status{}; }
  Status unfullscreen() override { return {}; }  // the window never goes full screen
  Status center() override {
    RECT outer{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetWindowRect(hwnd_, &outer) ||
        !GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor))
      return fail("the window's monitor could not be read");
    // The work area leaves out the taskbar. With one of 1920 by 1040 at the origin, a window of
    // 1200 by 800 lands at 360, 120. A window larger than the work area gets a negative offset and
    // stands out equally on both sides.
    const RECT& work = monitor.rcWork;
    const LONG width = outer.right - outer.left, height = outer.bottom - outer.top;
    return position_window(work.left + (work.right - work.left - width) / 2,
                           work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE);
  }
  // Only the frame bits of the style change (caption, system menu, sizing border, the two
  // buttons); others, such as the visible and maximized states, stay as they are.
  Status set_decorated(bool decorated) override {
    LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    style = decorated ? (style | WS_OVERLAPPEDWINDOW) : (style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
    SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
    // Windows caches the frame's measurements, so a changed style takes effect only with
    // SWP_FRAMECHANGED. The outer rectangle stays, which means the client area changes size.
    return position_window(0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
  }
  Status set_position(platform::PhysicalPosition position) override {
    return position_window(position.x, position.y, 0, 0, SWP_NOSIZE);
  }
  // Takes the client size in pixels and adds the frame of the current style, as SetWindowPos wants
  // the outer size. The window's corner stays where it is.
  Status set_inner_size(platform::PhysicalSize size) override {
    RECT r{0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
    AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE, 0,
                             GetDpiForWindow(hwnd_));
    return position_window(0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE);
  }
  Status set_inner_size_logical(platform::LogicalSize size) override {
    const double scale = dpi_scale(hwnd_);
    // Adding 0.5 before the cast rounds to the nearest pixel: a width of 803 at a scale of 1.25 is
    // 1003.75 and becomes 1004, not 1003.
    return set_inner_size({static_cast<std::uint32_t>(size.width * scale + 0.5),
                           static_cast<std::uint32_t>(size.height * scale + 0.5)});
  }
  Status set_overlay_icon(const std::optional<platform::OverlayIcon>& overlay) override {
    // Stored before it is tried, so a picture that could not be shown now is still given to the
    // next taskbar.
    overlay_wanted_ = overlay;  // given again to a new taskbar
    return apply_overlay(overlay);
  }
  // Without an overlay both the icon and the description go out as null, which takes the present
  // overlay off the button.
  Status apply_overlay(const std::optional<platform::OverlayIcon>& overlay) {
    if (!taskbar_) return fail("there is no taskbar");
    UniqueIcon icon = overlay ? icon_from_rgba(overlay->image) : nullptr;
    // A failed conversion must stop here: passed on, its null icon would clear the overlay and
    // look like success.
    if (overlay && !icon) return fail("cannot make the overlay icon");
    const std::wstring description = overlay ? widen(overlay->description) : std::wstring();
    const HRESULT result = taskbar_->SetOverlayIcon(hwnd_, icon.get(), overlay ? description.c_str() : nullptr);
    if (FAILED(result)) return fail("the taskbar refused the overlay: " + hresult_text(result));
    // Replaced only after the taskbar accepted the new icon; on every failure above, the old one
    // stays owned.
    overlay_ = std::move(icon);  // kept while the taskbar shows it
    return {};
  }
  Result<bool> is_visible() const override { return IsWindowVisible(hwnd_) != FALSE; }
  Result<bool> is_minimized() const override { return IsIconic(hwnd_) != FALSE; }
  Result<bool> is_maximized() const override { return IsZoomed(hwnd_) != FALSE; }
  Result<bool> is_decorated() const override {
    // WS_CAPTION consists of two bits, one of which is the plain border, so the whole mask is
    // compared.
    return (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
  }
  Result<platform::PhysicalSize> inner_size() const override {
    RECT client{};
    if (!GetClientRect(hwnd_, &client)) return fail("the window's size could not be read");
    // A client rectangle begins at 0, 0, so its right and bottom are the width and height.
    return platform::PhysicalSize{static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)};
  }
  Result<platform::PhysicalPosition> outer_position() const override {
    RECT outer{};
    if (!GetWindowRect(hwnd_, &outer)) return fail("the window's position could not be read");
    return platform::PhysicalPosition{outer.left, outer.top};
  }
  Result<double> scale_factor() const override { return dpi_scale(hwnd_); }
  std::vector<platform::MonitorRect> monitors() const override {
    std::vector<platform::MonitorRect> found;
    // The callback runs for each monitor before this call returns, so passing the address of the
    // local vector is enough.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
          MONITORINFO info{};
          info.cbSize = sizeof info;
          // A monitor that cannot be read is left out and the enumeration goes on. The rectangle
          // is the whole monitor, taskbar included, in contrast to work_area.
          if (GetMonitorInfoW(monitor, &info)) {
            const RECT& r = info.rcMonitor;
            reinterpret_cast<std::vector<platform::MonitorRect>*>(data)->push_back(
                {r.left, r.top, static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)});
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  }

 private:
  // Each showing, hiding, minimizing and restoring by the program goes through here. ShowWindow
  // returns whether the window was visible before, not whether it worked, so there is no failure
  // to report.
  Status show_as(int command) {
    ShowWindow(hwnd_, command);
    // The messages sent by ShowWindow may have told the page already; tell_page_visibility drops
    // the repetition.
    tell_page_visibility(IsWindowVisible(hwnd_) != FALSE && IsIconic(hwnd_) == FALSE);
    if (listed_ && !first_shown_ && IsWindowVisible(hwnd_)) {
      // Set before the handler runs, so that a handler which shows the window again does not cause
      // a second report.
      first_shown_ = true;
      if (handlers_.first_shown) handlers_.first_shown();
    }
    return {};
  }
  // Moves or sizes without changing the stacking order or activating the window, so placing it
  // never takes the focus from another program.
  Status position_window(int x, int y, int width, int height, UINT flags) {
    if (!SetWindowPos(hwnd_, nullptr, x, y, width, height, flags | SWP_NOZORDER | SWP_NOACTIVATE))
      return fail("the window could not be placed: " + error_text(GetLastError()));
    return {};
  }
  // The page sees `hidden` (and slows its timers, leaves messages unread) while the window is
  // hidden or minimized; told once per change.
  void tell_page_visibility(bool visible) {
    // An empty page_visible_ equals neither true nor false, so the first call for a new controller
    // always goes through.
    if (!controller_ || page_visible_ == visible) return;
    page_visible_ = visible;
    controller_->put_IsVisible(visible ? TRUE : FALSE);
  }

  void fit_webview() {
    RECT client{};
    // The bounds are in the client coordinates of the parent window, so the client rectangle fits
    // as it is.
    if (controller_ && GetClientRect(hwnd_, &client)) controller_->put_Bounds(client);
  }

  // A webview that could not be made leaves the program without its page: it ends, saying why.
  void webview_failed(const std::string& what, HRESULT result) {
    const std::string text = what + ": " + hresult_text(result);
    // Made again after the runtime ended: failing is one more end of it, within the same limits.
    if (remaking_) return engine_ended({.process = platform::EngineProcess::Browser}, text);
    // Reached only when the first start fails, since remaking_ is false just then and after a
    // webview has arrived.
    give_up(text);
  }
  void give_up(const std::string& text) {
    // The handler is to end the program in its own way; without one it ends here with exit code 1.
    if (handlers_.webview_failed) handlers_.webview_failed(platform::Error(text));
    else shell_.exit(1);
  }

  void environment_ready(HRESULT result, ICoreWebView2Environment* environment) {
    // Success without an object is treated as a failure too, so the code below can rely on the
    // pointer.
    if (FAILED(result) || environment == nullptr) return webview_failed("the WebView2 environment could not be made", result);
    environment_ = ComPtr<ICoreWebView2Environment>::adopt(environment);
    // The argument is only lent for the duration of the callback. adopt() takes a reference over
    // without adding one, so the one environment_ will give back is added here.
    environment->AddRef();
    std::weak_ptr<WebviewWindow*> weak = self_;
    auto* done = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                               &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                               ICoreWebView2Controller*>(
        std::function<HRESULT(HRESULT, ICoreWebView2Controller*)>(
            [weak](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
              auto self = weak.lock();
              if (self && *self != nullptr) (*self)->controller_ready(result, controller);
              return S_OK;
            }));
    const HRESULT started = environment->CreateCoreWebView2Controller(hwnd_, done);
    done->Release();
    if (FAILED(started)) webview_failed("the WebView2 controller could not be made", started);
  }

  // Wraps a member function as a COM handler for the events whose arguments matter. It is called
  // only while the window lives and the arguments are not null; the runtime gets S_OK either way.
  // The handler comes with one reference, which the caller has to release.
  template <typename Handler, const IID* Iid, typename Sender, typename Args>
  Handler* event(void (WebviewWindow::*member)(Args*)) {
    std::weak_ptr<WebviewWindow*> weak = self_;
    return make_callback<Handler, Iid, Sender*, Args*>(
        std::function<HRESULT(Sender*, Args*)>([weak, member](Sender*, Args* args) -> HRESULT {
          auto self = weak.lock();
          if (self && *self != nullptr && args != nullptr) ((*self)->*member)(args);
          return S_OK;
        }));
  }

  // Registers a handler for an event of ICoreWebView2 itself and releases the caller's reference,
  // leaving the webview's. The token is not kept because no handler is removed singly: they go
  // with the webview. Events of the controller or of later interfaces do not fit the signature and
  // are registered by hand.
  template <typename Handler>
  static void add(HRESULT (STDMETHODCALLTYPE ICoreWebView2::*adder)(Handler*, EventRegistrationToken*),
                  ICoreWebView2* webview, Handler* handler) {
    EventRegistrationToken token{};
    (webview->*adder)(handler, &token);
    handler->Release();
  }

  // Sets up a new webview, at the first start and after each remake alike, so whatever has to
  // survive the end of a runtime must be applied again here. Navigate comes last: settings,
  // scripts and handlers given after it could miss the first document.
  void controller_ready(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) return webview_failed("the WebView2 controller could not be made", result);
    controller->AddRef();
    controller_ = ComPtr<ICoreWebView2Controller>::adopt(controller);
    // The new controller has been told nothing yet; a value left from the previous one would
    // suppress the first message to it.
    page_visible_.reset();
    if (FAILED(controller->get_CoreWebView2(webview_.put())) || !webview_)
      return webview_failed("the WebView2 controller has no webview", E_FAIL);
    // Cleared only now that a webview exists, so a failure in any earlier step of a remake counts
    // as another end of the runtime.
    remaking_ = false;

    // The numbered interfaces came with later runtimes. Where one is missing the query gives an
    // empty pointer and its setting is skipped.
    if (auto coloured = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
      const auto& c = config_.background;
      // The structure begins with alpha, so the order differs from the usual red, green, blue,
      // alpha.
      coloured->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
    }
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
      settings->put_IsStatusBarEnabled(FALSE);
      // The bridge depends on this: without it no message from the page reaches on_message.
      settings->put_IsWebMessageEnabled(TRUE);
      settings->put_AreDevToolsEnabled(options_.developer_tools ? TRUE : FALSE);
      // Print, find, the runtime's own reload and zoom, caret browsing... never; the keys the
      // program has a use for still come as AcceleratorKeyPressed (on_key) and are the core's.
      if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
        keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
      if (auto agent = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2))
        agent->put_UserAgent(widen(config_.user_agent).c_str());
    }

    // Applies only to documents created after the call, so it has to come before the navigation
    // below.
    webview_->AddScriptToExecuteOnDocumentCreated(widen(bridge_document_script(config_.top_frame_scripts)).c_str(),
                                                  nullptr);

    auto* view = webview_.get();
    add(&ICoreWebView2::add_WebMessageReceived, view,
        event<ICoreWebView2WebMessageReceivedEventHandler, &IID_ICoreWebView2WebMessageReceivedEventHandler,
              ICoreWebView2, ICoreWebView2WebMessageReceivedEventArgs>(&WebviewWindow::on_message));
    add(&ICoreWebView2::add_NavigationStarting, view,
        event<ICoreWebView2NavigationStartingEventHandler, &IID_ICoreWebView2NavigationStartingEventHandler,
              ICoreWebView2, ICoreWebView2NavigationStartingEventArgs>(&WebviewWindow::on_navigation));
    add(&ICoreWebView2::add_FrameNavigationStarting, view,
        event<ICoreWebView2NavigationStartingEventHandler, &IID_ICoreWebView2NavigationStartingEventHandler,
              ICoreWebView2, ICoreWebView2NavigationStartingEventArgs>(&WebviewWindow::on_frame_navigation));
    add(&ICoreWebView2::add_NewWindowRequested, view,
        event<ICoreWebView2NewWindowRequestedEventHandler, &IID_ICoreWebView2NewWindowRequestedEventHandler,
              ICoreWebView2, ICoreWebView2NewWindowRequestedEventArgs>(&WebviewWindow::on_new_window));
    add(&ICoreWebView2::add_PermissionRequested, view,
        event<ICoreWebView2PermissionRequestedEventHandler, &IID_ICoreWebView2PermissionRequestedEventHandler,
              ICoreWebView2, ICoreWebView2PermissionRequestedEventArgs>(&WebviewWindow::on_permission));
    add(&ICoreWebView2::add_ProcessFailed, view,
        event<ICoreWebView2ProcessFailedEventHandler, &IID_ICoreWebView2ProcessFailedEventHandler, ICoreWebView2,
              ICoreWebView2ProcessFailedEventArgs>(&WebviewWindow::on_process_failed));
    // Downloads are announced by a later interface, so add() does not fit and the handler is
    // registered and released here.
    if (auto downloads = webview_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
      EventRegistrationToken token{};
      auto* handler = event<ICoreWebView2DownloadStartingEventHandler, &IID_ICoreWebView2DownloadStartingEventHandler,
                            ICoreWebView2, ICoreWebView2DownloadStartingEventArgs>(&WebviewWindow::on_download);
      downloads->add_DownloadStarting(handler, &token);
      handler->Release();
    }
    // The embedded start page is answered from the program.
    if (!options_.embedded_scheme.empty()) {
      const std::wstring filter = widen(options_.embedded_scheme + "://localhost/*");
      webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      add(&ICoreWebView2::add_WebResourceRequested, view,
          event<ICoreWebView2WebResourceRequestedEventHandler, &IID_ICoreWebView2WebResourceRequestedEventHandler,
                ICoreWebView2, ICoreWebView2WebResourceRequestedEventArgs>(&WebviewWindow::on_resource));
    }

    add(&ICoreWebView2::add_NavigationCompleted, view,
        event<ICoreWebView2NavigationCompletedEventHandler, &IID_ICoreWebView2NavigationCompletedEventHandler,
              ICoreWebView2, ICoreWebView2NavigationCompletedEventArgs>(&WebviewWindow::on_navigation_completed));
    {
      // The sender of this event is the controller, not the webview, so neither event() nor add()
      // fits; the guards are the same.
      EventRegistrationToken token{};
      auto* handler =
          make_callback<ICoreWebView2AcceleratorKeyPressedEventHandler, &IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
                        ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*>(
              std::function<HRESULT(ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*)>(
                  [weak = std::weak_ptr<WebviewWindow*>(self_)](ICoreWebView2Controller*,
                                                                 ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
                    auto self = weak.lock();
                    if (self && *self != nullptr && args != nullptr) (*self)->on_key(args);
                    return S_OK;
                  }));
      controller_->add_AcceleratorKeyPressed(handler, &token);
      handler->Release();
    }
    {
      // This event brings no data of its own, only an IUnknown, so on_zoom_changed reads the new
      // level from the controller.
      EventRegistrationToken token{};
      auto* handler =
          make_callback<ICoreWebView2ZoomFactorChangedEventHandler, &IID_ICoreWebView2ZoomFactorChangedEventHandler,
                        ICoreWebView2Controller*, IUnknown*>(
              std::function<HRESULT(ICoreWebView2Controller*, IUnknown*)>(
                  [weak = std::weak_ptr<WebviewWindow*>(self_)](ICoreWebView2Controller*, IUnknown*) -> HRESULT {
                    auto self = weak.lock();
                    if (self && *self != nullptr) (*self)->on_zoom_changed();
                    return S_OK;
                  }));
      controller_->add_ZoomFactorChanged(handler, &token);
      handler->Release();
    }

    // Catches up with what happened while there was no controller: sizes, zoom and visibility were
    // not passed on then.
    fit_webview();
    // A new controller starts at 1.0, so only another level needs to be set.
    if (zoom_ != 1.0) controller_->put_ZoomFactor(zoom_);
    tell_page_visibility(IsWindowVisible(hwnd_) != FALSE && IsIconic(hwnd_) == FALSE);
    // Activated before the webview was there: the focus goes in now.
    if (GetActiveWindow() == hwnd_ && IsIconic(hwnd_) == FALSE)
      controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    // The latest load_url wins over the configured address. After a remake without any load_url,
    // the page starts at the configured address again.
    webview_->Navigate(widen(pending_url_.empty() ? config_.url : pending_url_).c_str());
  }

  void on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoText source, json;
    // A message is dropped whole when either its sender's address or its content cannot be read,
    // so the bridge never gets one without the other.
    if (FAILED(args->get_Source(&source.text)) || FAILED(args->get_WebMessageAsJson(&json.text))) return;
    bridge_.received(source.utf8(), json.utf8());
  }

  // Gathers what the core needs to judge a navigation of the page or of a frame. The flags start
  // as FALSE, so one that cannot be read counts as no user gesture and no redirect.
  platform::NavigationRequest navigation_request(ICoreWebView2NavigationStartingEventArgs* args, bool main_frame) {
    CoText uri;
    BOOL user = FALSE, redirected = FALSE;
    args->get_Uri(&uri.text);
    args->get_IsUserInitiated(&user);
    args->get_IsRedirected(&redirected);
    platform::NavigationRequest request;
    request.url = uri.utf8();
    request.main_frame = main_frame;
    request.user_gesture = user != FALSE;
    request.redirect = redirected != FALSE;
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    if (SUCCEEDED(args->get_RequestHeaders(headers.put())) && headers) {
      CoText referrer;
      // An absent or empty header leaves the referrer unset.
      if (SUCCEEDED(headers->GetHeader(L"Referer", &referrer.text)) && referrer.text != nullptr && *referrer.text)
        request.referrer = referrer.utf8();
    }
    return request;
  }

  void on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    const auto request = navigation_request(args, true);
    // Without a handler every navigation goes ahead.
    const bool proceed = handlers_.navigation ? handlers_.navigation(request) : true;
    // Kept for on_navigation_completed, whose arguments carry no address.
    top_url_ = request.url;
    if (!proceed) {
      args->put_Cancel(TRUE);
      return;
    }
    // Only for a navigation that goes ahead: after a refused one the present document stays, and
    // so do its open calls.
    bridge_.document_left();
    if (handlers_.page_load_started) handlers_.page_load_started();
  }

  void on_frame_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    const auto request = navigation_request(args, false);
    // Navigations in a frame leave the top document in place, so neither the bridge nor top_url_
    // is touched.
    if (handlers_.navigation && !handlers_.navigation(request)) args->put_Cancel(TRUE);
  }

  // The top document is on screen, or its load failed: the core decides whether its own page
  // takes the place of the runtime's error page.
  void on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    // Starts as FALSE, so a result that cannot be read is handled as a failed load, with the
    // unknown status below.
    BOOL success = FALSE;
    args->get_IsSuccess(&success);
    if (success) {
      // The runtime reports a top document once, when it loaded whole: on screen and loaded.
      if (auto url = current_url()) {
        // Both reports come from the one event, committed before loaded, so the core sees the
        // usual order.
        if (handlers_.page_committed) handlers_.page_committed(*url);
        if (handlers_.page_loaded) handlers_.page_loaded(*url);
      }
      return;
    }
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_WebErrorStatus(&status);
    platform::LoadFailure failure{
        .url = top_url_.empty() ? current_url().value_or("") : top_url_,
        .kind = load_failure_kind_of(status),
    };
    // A cancelled load is no error to show: a page put up for it would replace what the user has
    // or is about to get.
    if (failure.kind == platform::LoadFailureKind::Cancelled) return;
    if (handlers_.load_failed) handlers_.load_failed(failure);
  }

  // Keys with Ctrl, Alt or a function key reach the window before the page; the ones the core
  // uses (reload, zoom) go no further.
  void on_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    // Starts as key up, so when the kind cannot be read the test below ends the method and no key
    // is reported.
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
    UINT key = 0;
    args->get_KeyEventKind(&kind);
    args->get_VirtualKey(&key);
    // With Alt held, a press arrives as a system key down, so both kinds are let through. Releases
    // are ignored, which keeps one stroke from acting twice.
    if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return;
    // The high bit of the state says that the key is down; the low bit is the toggle state and
    // must not count.
    auto held = [](int virtual_key) { return (GetKeyState(virtual_key) & 0x8000) != 0; };
    const auto press = key_stroke_of(key, held(VK_CONTROL), held(VK_SHIFT), held(VK_MENU), held(VK_LWIN) || held(VK_RWIN));
    // Marked as handled only when the core used the stroke. Otherwise the key goes on to the page.
    if (press && handlers_.key_unhandled && handlers_.key_unhandled(*press)) args->put_Handled(TRUE);
  }

  void on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    CoText uri;
    BOOL user = FALSE;
    args->get_Uri(&uri.text);
    args->get_IsUserInitiated(&user);
    // Marked handled without supplying a webview, the request opens nothing by itself; what
    // becomes of the address is left to the handler.
    args->put_Handled(TRUE);  // no window of the runtime's own, ever
    if (handlers_.new_window) handlers_.new_window(uri.utf8(), user != FALSE);
  }

  void on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
    const auto request = describe_permission_request(args, hwnd_);
    // Without a handler the answer is a default-constructed decision; the request is answered in
    // either case.
    const auto decision = handlers_.permission ? handlers_.permission(request) : platform::PermissionDecision{};
    answer_permission_request(args, decision);
  }

  void on_download(ICoreWebView2DownloadStartingEventArgs* args) { downloads_.started(args); }

  // The engine changed the zoom by itself (Ctrl+wheel, pinch): the core keeps it as the keys' zoom.
  void on_zoom_changed() {
    double level = 1.0;
    // The controller may have been let go by engine_ended, and then there is no level to read.
    if (!controller_ || FAILED(controller_->get_ZoomFactor(&level))) return;
    // set_zoom stores the level before setting it, so its own event finds no difference. With
    // zoom_ at 1.25 an echo of 1.25 is dropped, while a wheel step to 1.5 differs by 0.25 and is
    // reported. The tolerance absorbs rounding in the returned value.
    if (std::abs(level - zoom_) < 0.001) return;  // the program's own put_ZoomFactor
    zoom_ = level;
    if (handlers_.zoom_changed) handlers_.zoom_changed(level);
  }

  void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return;
    const platform::EngineProcessFailure failure = engine_process_failure_of(kind);
    // The browser process carries all the others, so its end takes this webview along and needs a
    // new environment, not a reload.
    if (failure.process == platform::EngineProcess::Browser) return engine_ended(failure, "");
    // The core says whether the page went with the process; the runtime makes the other
    // processes again by itself and the page goes on, its calls still answered.
    platform::EngineFailureResponse response = platform::EngineFailureResponse::Unaffected;
    if (handlers_.engine_process_failed) {
      response = handlers_.engine_process_failed(failure);
    } else if (failure.process == platform::EngineProcess::PageRenderer) {
      // Without the general handler only the loss of the page's renderer matters: the narrower
      // web_process_ended is told, or the page is simply reloaded.
      response = platform::EngineFailureResponse::PageLost;
      if (handlers_.web_process_ended) handlers_.web_process_ended();
      else webview_->Reload();
    }
    // When the page is lost, its document is over for the bridge too; when it is unaffected, its
    // open calls must be left alone.
    if (response != platform::EngineFailureResponse::Unaffected) bridge_.document_left();
  }

  // The whole runtime is gone and this webview with it: its pieces go, and a new environment
  // and controller are made on the same window as often as the core lets it.
  void engine_ended(const platform::EngineProcessFailure& failure, const std::string& reason) {
    // Comes first, while the old page's calls can still be told apart from those of the page made
    // next.
    bridge_.document_left();
    // Let go outside the runtime's own event; from now on the page's address waits in
    // pending_url_ for the webview made next.
    shell_.post_to_main([controller = std::exchange(controller_, {}), webview = std::exchange(webview_, {}),
                         environment = std::exchange(environment_, {})]() mutable {
      // The members were emptied when this task was made, so by now no method can reach the old
      // controller. The webview and environment captured beside it are released together with the
      // task.
      if (controller) controller->Close();
    });
    page_visible_.reset();
    // Asked after the members are empty: a load_url from inside the handler then only stores its
    // address for the next webview. Without a handler the answer is to give up.
    const auto response = handlers_.engine_process_failed ? handlers_.engine_process_failed(failure)
                                                          : platform::EngineFailureResponse::GiveUp;
    if (response != platform::EngineFailureResponse::Remake || loader_ == nullptr) {
      remaking_ = false;
      return give_up(reason.empty() ? std::string("the WebView2 runtime kept ending")
                                    : "the WebView2 runtime kept ending; made again, " + reason);
    }
    // Set before the new start is posted, so that a failure anywhere in it comes back to
    // engine_ended and the core can end the series.
    remaking_ = true;
    std::weak_ptr<WebviewWindow*> weak = self_;
    shell_.post_to_main([weak] {
      auto self = weak.lock();
      // By the time the task runs the window may have gone or a controller may have arrived; the
      // last test prevents a second webview on the same window.
      if (self && *self != nullptr && (*self)->loader_ != nullptr && !(*self)->controller_)
        (*self)->start_webview(*(*self)->loader_);
    });
  }

  void on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoText uri;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri.text))) return;
    const std::string address = uri.utf8();
    const std::string prefix = options_.embedded_scheme + "://localhost";
    // The filter set in controller_ready already limits the addresses to this prefix. The minimum
    // keeps substr from throwing when an address is shorter than the prefix.
    std::string path = address.substr(std::min(prefix.size(), address.size()));
    if (const auto end = path.find_first_of("?#"); end != std::string::npos) path.resize(end);
    if (path.empty() || path == "/") path = "/index.html";
    const auto content = options_.embedded_file ? options_.embedded_file(path) : std::nullopt;
    ComPtr<IStream> body;
    // The memory stream makes its own copy of the bytes, so content may go out of scope before the
    // runtime has read them.
    if (content)
      body = ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(content->data()),
                                                      static_cast<UINT>(content->size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    // The ending is compared exactly, in lower case, and needs a name before it. Everything else,
    // the 404 included, is labelled as HTML.
    const bool picture = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    const wchar_t* headers = picture ? L"Content-Type: image/png" : L"Content-Type: text/html; charset=utf-8";
    if (SUCCEEDED(environment_->CreateWebResourceResponse(body.get(), content ? 200 : 404, content ? L"OK" : L"Not Found",
                                                          headers, response.put())))
      args->put_Response(response.get());
  }

  platform::Shell& shell_;
  // A reference, not a copy: the options have to outlive the window, since on_resource and each
  // remake still read them.
  const WebviewOptions& options_;
  platform::WindowConfig config_;
  platform::WindowHandlers handlers_;
  HWND hwnd_ = nullptr;
  UniqueIcon icon_;
  // The icon now on the taskbar button; apply_overlay swaps it only after a success.
  UniqueIcon overlay_;
  ComPtr<ITaskbarList3> taskbar_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::unique_ptr<NetworkWatch> network_;
  // The last address given to load_url; empty until then, which makes controller_ready use the
  // configured one.
  std::string pending_url_;
  const WebviewLoader* loader_ = nullptr;  // it lives as long as the program
  // The overlay last asked for, whether or not it could be shown.
  std::optional<platform::OverlayIcon> overlay_wanted_;
  std::optional<bool> page_visible_;  // as the runtime was told last
  bool remaking_ = false;             // a webview is being made again after the runtime ended
  std::string top_url_;  // of the top document's latest navigation
  double zoom_ = 1.0;
  bool listed_ = false;       // the window is in the program's list: its first showing is reported
  bool first_shown_ = false;
  // The shared cell the callbacks look through. It holds a plain pointer to this window until the
  // destructor sets it to null.
  std::shared_ptr<WebviewWindow*> self_;
  // Declared after handlers_, as members are initialised in the order of declaration and the
  // constructor hands handlers_.command and handlers_.download to these two.
  Bridge bridge_;
  Downloads downloads_;
};

// Connects the C callback to the object: WM_NCCREATE brings the pointer given to CreateWindowExW,
// which is then kept in the window's user data.
LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* window = static_cast<WebviewWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    window->set_hwnd(hwnd);
  }
  // Null for the messages that come before WM_NCCREATE and for those after the destructor has
  // cleared it; both get the default handling.
  auto* window = reinterpret_cast<WebviewWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return window != nullptr ? window->handle(message, wparam, lparam) : DefWindowProcW(hwnd, message, wparam, lparam);
}

Status register_window_class() {
  // The class can be registered only once per process. The static runs the registration at the
  // first call and keeps the outcome, a failure included, for every later one.
  static Status registered = [] () -> Status {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClass;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The program's icon resource, where the executable has one.
    const ProgramIcons icons = program_icons(window_class.hInstance);
    // May stay null when the executable has no icon; make_native_window then sees no class icon
    // and uses the picture from the options.
    window_class.hIcon = icons.big;
    window_class.hIconSm = icons.small;
    if (RegisterClassExW(&window_class) == 0) return fail("the window class could not be registered: " + error_text(GetLastError()));
    return {};
  }();
  return registered;
}

}  // namespace

// Prepares the thread and the process, then makes the window; nothing is loaded until start() is
// called. A thread already in a single-threaded apartment passes, as S_FALSE is not a failure,
// while one in the multithreaded apartment is refused.
Result<std::unique_ptr<Win32MainWindow>> Win32MainWindow::create(platform::Shell& shell, const WebviewOptions& options,
                                                                  const platform::WindowConfig& config,
                                                                  platform::WindowHandlers handlers) {
  // WebView2 lives in a single-threaded apartment on the window's thread.
  if (const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(com))
    return fail("COM could not be started for the webview: " + hresult_text(com));
  // Has to come before the window is made, because its size is computed from the DPI the process
  // is allowed to see.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);  // refused when set already
  ZELK_TRY(register_window_class());
  auto window = std::make_unique<WebviewWindow>(shell, options, config, std::move(handlers));
  // On failure the unique pointer destroys the partly made object, and the destructor copes with a
  // missing window and controller.
  ZELK_TRY(window->make_native_window());
  return std::unique_ptr<Win32MainWindow>(std::move(window));
}

}  // namespace zelk::platform::win32
