// A dropped file, checked and read with a bound.
#include "platform/gtk/dropped_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/gtk/unique_fd.h"

namespace zelk::platform::gtk {

DroppedFile read_dropped_file(const std::string& path, const std::function<bool(std::uint64_t size)>& take) {
  using Outcome = DroppedFile::Outcome;
  // Looked at before it is opened: opening a device or a FIFO can wait or act by itself.
  struct stat seen {};
  if (::stat(path.c_str(), &seen) != 0) return {Outcome::Unreadable, {}};
  if (!S_ISREG(seen.st_mode)) return {Outcome::NotRegular, {}};
  // The path may have been swapped for something else since: what counts is what is open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return {Outcome::Unreadable, {}};
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return {Outcome::Unreadable, {}};
  if (!S_ISREG(opened.st_mode)) return {Outcome::NotRegular, {}};
  if (opened.st_size < 0) return {Outcome::Unreadable, {}};
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (!take || !take(size)) return {Outcome::Refused, {}};

  // One byte more than it said is room enough to see that it grew.
  std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t length = 0;
  while (length < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + length, bytes.size() - length);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return {Outcome::Unreadable, {}};
    }
    length += static_cast<std::size_t>(got);
  }
  if (length > size) return {Outcome::Changed, {}};
  bytes.resize(length);
  return {Outcome::Taken, std::move(bytes)};
}

}  // namespace zelk::platform::gtk
