// One running copy per user: an exclusive lock file marks the first copy, which listens on a
// private Unix socket; a later copy connects, writes its message and waits for a one-byte
// acknowledgement. Both files live in $XDG_RUNTIME_DIR (else the application data folder).
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/unique_fd.h"
#include "platform/single_instance.h"

namespace zelk::platform::gtk {

// The uid of the process at the other end of a connected Unix socket, or nothing.
std::optional<uid_t> peer_uid(int connection_fd);

// Only a peer running as `own_uid` may talk to the first copy.
bool peer_is_same_user(int connection_fd, uid_t own_uid);

// The folder holding the lock and the socket: $XDG_RUNTIME_DIR when it is an absolute path to
// a folder, else the application data folder, created owner-only when missing.
Result<std::filesystem::path> instance_dir(const std::string& app_id);

class GtkSingleInstance : public SingleInstance {
 public:
  // Limits on what a later copy may do to the first copy.
  static constexpr std::size_t kMaxMessageBytes = 1 << 20;
  static constexpr std::chrono::milliseconds kReadTimeout{5000};

  explicit GtkSingleInstance(std::string app_id);
  ~GtkSingleInstance() override;
  GtkSingleInstance(const GtkSingleInstance&) = delete;
  GtkSingleInstance& operator=(const GtkSingleInstance&) = delete;

  // The first copy's connections are served by the GLib default main context: messages reach
  // `on_message` while that context is iterated on the main thread.
  Result<InstanceRole> acquire(const std::string& message, const HandoverPolicy& policy,
                               IncomingMessageHandler on_message) override;
  void release() override;

 private:
  struct Connection {
    GtkSingleInstance* owner = nullptr;
    UniqueFd fd;
    std::string bytes;
    guint io_source = 0;
    guint timer_source = 0;
  };

  Status listen_on(const std::filesystem::path& socket_path);
  static gboolean on_incoming(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer connection);
  static gboolean on_read_timeout(gpointer connection);
  std::unique_ptr<Connection> take(Connection* connection);

  std::string app_id_;
  UniqueFd lock_;
  UniqueFd listener_;
  guint listener_source_ = 0;
  std::filesystem::path socket_path_;
  IncomingMessageHandler on_message_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace zelk::platform::gtk
