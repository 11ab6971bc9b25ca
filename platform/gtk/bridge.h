// The page bridge: installs the two user scripts and the script message handler of the
// isolated world, and turns each message into a command call whose reply may come from any
// thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/gtk/gobject_ptr.h"
#include "platform/shell.h"
#include "platform/main_window.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace zelk::platform::gtk {

class Bridge {
 public:
  using CommandHandler = std::function<void(CommandCall)>;

  // Installs everything on `manager`, before the view loads its first page. `shell` hands
  // replies made on other threads to the main thread; it must outlive every reply.
  Bridge(WebKitUserContentManager* manager, platform::Shell& shell, CommandHandler handler);
  // Replies still outstanding are then dropped without an answer.
  ~Bridge();

  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

 private:
  static int on_message(WebKitUserContentManager* manager, void* value, void* reply, void* self);

  GObjectPtr<WebKitUserContentManager> manager_;
  platform::Shell& shell_;
  CommandHandler handler_;
  // Read and written on the main thread only: false once the bridge (and its view) is gone.
  std::shared_ptr<bool> alive_;
  unsigned long signal_ = 0;
};

}  // namespace zelk::platform::gtk
