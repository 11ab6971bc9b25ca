// Whether the session has a tray host: a StatusNotifierWatcher owning its name on the session
// bus, followed as it comes and goes, so that asking costs no call to the bus.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <memory>

namespace zelk::platform::gtk {

class GtkTrayProbe {
 public:
  // Starts following the name; the answers arrive through the creating thread's main context
  // (the main loop), the first one shortly after. Until then there counts as no host.
  GtkTrayProbe();
  ~GtkTrayProbe();
  GtkTrayProbe(const GtkTrayProbe&) = delete;
  GtkTrayProbe& operator=(const GtkTrayProbe&) = delete;

  // Callable from any thread.
  bool host_available() const { return present_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> present_ = std::make_shared<std::atomic<bool>>(false);
  guint watch_ = 0;
};

}  // namespace zelk::platform::gtk
