// The tray on Windows: a notification-area icon (Shell_NotifyIconW, version 4) owned by a hidden
// window, with its popup menu, added again when the taskbar restarts ("TaskbarCreated"), and
// the icon's balloon, which Windows 10 and 11 show as a toast, for notifications.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/tray.h"
#include "platform/win32/icon_image.h"

namespace zelk::platform::win32 {

// Where the shell places an event on the icon (version 4: the screen point in the callback's
// wParam).
POINT anchor_point(WPARAM anchor);

// The popup menu of `entries`: item n has the command n + 1.
HMENU build_menu(const std::vector<TrayMenuEntry>& entries);

class Win32TrayIcon final : public TrayIcon {
 public:
  static constexpr UINT kCallbackMessage = WM_APP + 20;
  static constexpr UINT kIconId = 1;

  explicit Win32TrayIcon(TrayIconConfig config);
  ~Win32TrayIcon() override;
  Win32TrayIcon(const Win32TrayIcon&) = delete;
  Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

  const std::string& id() const override { return config_.id; }
  Status set_tooltip(const std::string& text) override;
  Status set_checked(const std::string& entry_id, bool checked) override;
  Status set_overlay(const std::optional<RgbaImage>& overlay) override;

  // Shows a balloon with `title` and `body`; a click on it reaches `on_click`.
  Status show_balloon(const std::string& title, const std::string& body, std::function<void()> on_click);

  HWND window() const { return window_; }
  // How often the icon was added to the notification area (again after each taskbar restart).
  int times_added() const { return times_added_; }
  Status created() const { return created_; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void on_callback(UINT event, WPARAM anchor);
  bool add();
  Status modify(UINT flags);
  void show_menu(POINT at);
  void fill(NOTIFYICONDATAW& data, UINT flags) const;

  TrayIconConfig config_;
  HWND window_ = nullptr;
  UINT taskbar_created_ = 0;
  std::optional<RgbaImage> picture_;
  UniqueIcon icon_;
  int times_added_ = 0;
  Status created_;
  std::function<void()> on_balloon_click_;
};

class Win32Tray final : public Tray {
 public:
  bool host_available() const override;
  Result<TrayIcon*> create(TrayIconConfig config) override;
  TrayIcon* find(const std::string& id) override;
  // The first icon made, which carries the notifications; nothing before one exists.
  Win32TrayIcon* first_icon();

 private:
  std::vector<std::unique_ptr<Win32TrayIcon>> icons_;
};

}  // namespace zelk::platform::win32
