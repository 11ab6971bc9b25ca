// Notifications on Windows: the balloon of the program's tray icon, which Windows 10 and 11 show
// as a toast under the program's identity; a click on it is the action "tap".
#pragma once

#include <mutex>

#include "platform/notifications.h"
#include "platform/win32/tray.h"

namespace zelk::platform::win32 {

class Win32Notifications final : public Notifications {
 public:
  explicit Win32Notifications(Win32Tray& tray) : tray_(tray) {}
  // Main thread (the tray icon's); `done` is called before it returns.
  void show(const Notification& notification, Done done) override;
  void set_action_listener(std::function<void(const NotificationAction&)> listener) override;

 private:
  Win32Tray& tray_;
  std::mutex mutex_;
  std::function<void(const NotificationAction&)> listener_;
};

}  // namespace zelk::platform::win32
