// The tray: whether the session has a host that shows tray icons.
#pragma once

namespace zelk::platform {

class Tray {
 public:
  virtual ~Tray() = default;
  // true when a tray host is present, so a hidden window can be found again from the tray.
  virtual bool host_available() const = 0;
};

}  // namespace zelk::platform
