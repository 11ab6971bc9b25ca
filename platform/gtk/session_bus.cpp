// Joining the session bus without waiting.
#include "platform/gtk/session_bus.h"

#include <gio/gio.h>

#include <utility>

namespace zelk::platform::gtk {

void join_session_bus(GCancellable* cancellable, std::shared_ptr<bool> alive,
                      std::function<void(GObjectPtr<GDBusConnection>, const GError*)> done) {
  struct Request {
    std::shared_ptr<bool> alive;
    std::function<void(GObjectPtr<GDBusConnection>, const GError*)> done;
  };
  g_bus_get(
      G_BUS_TYPE_SESSION, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        g_autoptr(GError) error = nullptr;
        auto connection = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, &error));
        if (!*request->alive) return;
        try {
          request->done(std::move(connection), error);
        } catch (...) {
        }
      },
      new Request{std::move(alive), std::move(done)});
}

}  // namespace zelk::platform::gtk
