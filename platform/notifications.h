// Desktop notifications: show one, and hear about actions on the ones this program showed.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/result.h"

namespace zelk::platform {

struct Notification {
  std::string title;
  std::string body;
  // Extra data kept with the notification and handed back with its action reports:
  // member name → JSON text of the value.
  std::map<std::string, std::string> extra;
};

struct NotificationAction {
  std::string action;  // "tap" for a click on the notification itself
  std::optional<std::map<std::string, std::string>> extra;
};

class Notifications {
 public:
  using Done = std::function<void(Status)>;

  virtual ~Notifications() = default;
  // Shows `notification` without waiting for the desktop: `done` gets the outcome on the main
  // thread once the desktop has answered or the call has timed out (a few seconds), or before
  // show returns when the outcome is known at once. Called on the main thread. A `done` still
  // waiting when the facility goes is dropped uncalled.
  virtual void show(const Notification& notification, Done done) = 0;
  // One listener; it may be called on any thread.
  virtual void set_action_listener(std::function<void(const NotificationAction&)> listener) = 0;
};

}  // namespace zelk::platform
