// The application data folder, whole-file reads and replacing writes, and new files that never
// replace anything.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zelk::platform {

// A file made by Files::create_new, written in order. It is complete only once finish() has
// succeeded; dropped before that, it is closed as it is (the caller removes it).
class NewFile {
 public:
  virtual ~NewFile() = default;
  virtual Status write(std::string_view bytes) = 0;
  // Flushes the content to disk and closes the file.
  virtual Status finish() = 0;
};

class Files {
 public:
  virtual ~Files() = default;
  // The per-user folder of the application identifier (not created here).
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
  // The whole content of a regular file of at most `max_bytes`. Anything else fails without
  // waiting: a FIFO, a device (also behind a link), a socket or a folder is not opened for
  // reading, and a file that is or grows larger than `max_bytes` is not read past that.
  virtual Result<std::string> read(const std::filesystem::path& path, std::size_t max_bytes) const = 0;
  // Creates missing folders, then replaces the file atomically: a reader sees the old content
  // or the new, never a part.
  virtual Status write_atomically(const std::filesystem::path& path, const std::string& bytes) = 0;
  // Creates `path` as a new file that only its owner may read and write. Fails when anything is
  // there already (a file, a folder, a link, also one to nowhere): what exists is never replaced
  // or followed.
  virtual Result<std::unique_ptr<NewFile>> create_new(const std::filesystem::path& path) = 0;
};

}  // namespace zelk::platform
