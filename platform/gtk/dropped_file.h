// Reading one file the user dropped on the page: checked before it is read (a regular file
// only, a link only to one, its size from its own metadata) and read no further than that
// size said. Blocking reads; run off the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zelk::platform::gtk {

struct DroppedFile {
  enum class Outcome {
    Taken,
    NotRegular,  // a FIFO, a device, a socket, a directory, or a link to one
    Refused,     // `take` said no to its size
    Changed,     // it grew while it was read
    Unreadable,  // missing, no permission, or a read error
  };
  Outcome outcome = Outcome::Unreadable;
  std::string bytes;  // when Taken
};

// `take(size)` decides on the size before a byte is read.
DroppedFile read_dropped_file(const std::string& path, const std::function<bool(std::uint64_t size)>& take);

}  // namespace zelk::platform::gtk
