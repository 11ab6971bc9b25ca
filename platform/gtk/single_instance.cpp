// The single-instance lock and hand-over. The second copy uses plain system calls only (no
// toolkit, no bus, no threads) so that it ends quickly. The first copy serves each connection
// from the main loop without blocking: the message is read to its end (bounded in size and
// time), handed to the callback, then acknowledged with one byte.
#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/common/instance_message.h"
#include "platform/gtk/files.h"

namespace zelk::platform::gtk {

namespace {

constexpr int kBacklog = 16;
constexpr char kAcknowledgement = '\x06';

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until `deadline`; false on timeout or error.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

UniqueFd connect_to(const sockaddr_un& address) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fd;
  // A Unix socket connects at once or fails (no listener, stale file, full backlog): never waits.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return UniqueFd();
  return fd;
}

// The second copy's side: find the first copy, write the message, wait for its answer.
void hand_over(const std::filesystem::path& socket_path, const std::string& message,
               const HandoverPolicy& policy) {
  const auto address = socket_address(socket_path);
  UniqueFd fd;
  for (int attempt = 0; attempt < policy.attempts; ++attempt) {
    // Our own message goes only to a copy running as our own user.
    if (address) {
      fd = connect_to(*address);
      if (fd && peer_is_same_user(fd.get(), ::geteuid())) break;
      fd.reset();
    }
    std::this_thread::sleep_for(policy.retry_delay);
  }
  if (!fd) return;

  const auto deadline = std::chrono::steady_clock::now() + policy.send_timeout;
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_for(fd.get(), POLLOUT, deadline)) return;
    } else if (errno != EINTR) {
      return;
    }
  }
  ::shutdown(fd.get(), SHUT_WR);
  while (wait_for(fd.get(), POLLIN, deadline)) {
    char answer = 0;
    const ssize_t n = ::read(fd.get(), &answer, 1);
    if (n >= 0 || (errno != EINTR && errno != EAGAIN)) return;
  }
}

}  // namespace

std::optional<uid_t> peer_uid(int connection_fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(connection_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
    return std::nullopt;
  return credentials.uid;
}

bool peer_is_same_user(int connection_fd, uid_t own_uid) {
  const auto uid = peer_uid(connection_fd);
  return uid && *uid == own_uid;
}

Result<std::filesystem::path> instance_dir(const std::string& app_id) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    struct stat st{};
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return std::filesystem::path(runtime);
  }
  auto data = GtkFiles(app_id).app_data_dir();
  if (!data) return data;
  ZELK_TRY(make_private_dirs(*data));
  return data;
}

GtkSingleInstance::GtkSingleInstance(std::string app_id) : app_id_(std::move(app_id)) {}

GtkSingleInstance::~GtkSingleInstance() { release(); }

Result<InstanceRole> GtkSingleInstance::acquire(const std::string& message, const HandoverPolicy& policy,
                                                IncomingMessageHandler on_message) {
  if (lock_) return InstanceRole::First;
  auto dir = instance_dir(app_id_);
  if (!dir) return fail(dir.error().within("cannot find a folder for the instance lock"));
  const auto lock_path = *dir / (app_id_ + "-sim.lock");
  const auto socket_path = *dir / (app_id_ + "-sic.sock");

  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return fail("cannot open the instance lock " + lock_path.string() + ": " + errno_text(errno));
  int locked;
  do {
    locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno != EWOULDBLOCK) return fail("cannot lock " + lock_path.string() + ": " + errno_text(errno));
    lock.reset();
    hand_over(socket_path, message, policy);
    return InstanceRole::Second;
  }

  lock_ = std::move(lock);
  on_message_ = std::move(on_message);
  // Without a listener this copy still runs; later copies then give up after their attempts.
  (void)listen_on(socket_path);
  return InstanceRole::First;
}

Status GtkSingleInstance::listen_on(const std::filesystem::path& socket_path) {
  const auto address = socket_address(socket_path);
  if (!address) return fail("the socket path is too long: " + socket_path.string());
  // We hold the lock, so an existing socket file is a crashed copy's.
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT)
    return fail("cannot remove " + socket_path.string() + ": " + errno_text(errno));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fail("cannot create a socket: " + errno_text(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return fail("cannot bind " + socket_path.string() + ": " + errno_text(errno));
  socket_path_ = socket_path;
  if (::chmod(socket_path.c_str(), 0600) != 0 || ::listen(fd.get(), kBacklog) != 0) {
    const int error = errno;
    ::unlink(socket_path.c_str());
    socket_path_.clear();
    return fail("cannot listen on " + socket_path.string() + ": " + errno_text(error));
  }
  listener_source_ = g_unix_fd_add(fd.get(), G_IO_IN, &GtkSingleInstance::on_incoming, this);
  listener_ = std::move(fd);
  return ok();
}

gboolean GtkSingleInstance::on_incoming(gint listener, GIOCondition, gpointer self) {
  auto* instance = static_cast<GtkSingleInstance*>(self);
  while (true) {
    UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return G_SOURCE_CONTINUE;
    }
    if (!peer_is_same_user(fd.get(), ::geteuid())) continue;
    auto connection = std::make_unique<Connection>();
    connection->owner = instance;
    connection->io_source = g_unix_fd_add(fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                          &GtkSingleInstance::on_readable, connection.get());
    connection->timer_source = g_timeout_add(static_cast<guint>(kReadTimeout.count()),
                                             &GtkSingleInstance::on_read_timeout, connection.get());
    connection->fd = std::move(fd);
    instance->connections_.push_back(std::move(connection));
  }
}

std::unique_ptr<GtkSingleInstance::Connection> GtkSingleInstance::take(Connection* connection) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->get() != connection) continue;
    auto owned = std::move(*it);
    connections_.erase(it);
    return owned;
  }
  return nullptr;
}

gboolean GtkSingleInstance::on_readable(gint fd, GIOCondition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  bool complete = false;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (connection->bytes.size() + static_cast<std::size_t>(n) > kMaxMessageBytes) break;
      connection->bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      complete = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return G_SOURCE_CONTINUE;
    break;
  }

  // This source ends by returning; the timer goes now.
  GtkSingleInstance* instance = connection->owner;
  g_source_remove(connection->timer_source);
  auto owned = instance->take(connection);
  if (!complete) return G_SOURCE_REMOVE;
  UniqueFd peer = std::move(owned->fd);
  // The socket carries hand-overs only.
  const IncomingMessage message{.kind = kInstanceMessageKind, .bytes = std::move(owned->bytes)};
  owned.reset();
  // A copy: the callback may release the instance.
  if (auto on_message = instance->on_message_) on_message(message);
  (void)::send(peer.get(), &kAcknowledgement, 1, MSG_NOSIGNAL);
  return G_SOURCE_REMOVE;
}

gboolean GtkSingleInstance::on_read_timeout(gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  g_source_remove(connection->io_source);
  connection->owner->take(connection);
  return G_SOURCE_REMOVE;
}

void GtkSingleInstance::release() {
  if (listener_source_) g_source_remove(std::exchange(listener_source_, 0));
  for (auto& connection : connections_) {
    g_source_remove(connection->io_source);
    g_source_remove(connection->timer_source);
  }
  connections_.clear();
  if (listener_) {
    listener_.reset();
    ::unlink(socket_path_.c_str());
    socket_path_.clear();
  }
  if (lock_) {
    ::flock(lock_.get(), LOCK_UN);
    lock_.reset();
  }
  on_message_ = nullptr;
}

}  // namespace zelk::platform::gtk
