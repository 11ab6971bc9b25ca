// The tray icon's balloon as the program's notification. A new one replaces the one before,
// so a click always belongs to the last shown. The shell takes the balloon at once, so the
// outcome is known before show returns.
#include "platform/win32/notifications.h"

namespace zelk::platform::win32 {

void Win32Notifications::show(const Notification& notification, Done done) {
  Win32TrayIcon* icon = tray_.first_icon();
  if (icon == nullptr) {
    if (done) done(fail("there is no tray icon to show notifications from"));
    return;
  }
  auto shown = icon->show_balloon(notification.title, notification.body, [this, extra = notification.extra] {
    std::function<void(const NotificationAction&)> listener;
    {
      std::lock_guard lock(mutex_);
      listener = listener_;
    }
    if (listener) listener(NotificationAction{"tap", extra});
  });
  if (done) done(std::move(shown));
}

void Win32Notifications::set_action_listener(std::function<void(const NotificationAction&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

}  // namespace zelk::platform::win32
