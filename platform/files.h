// The application data folder and whole-file reads and replacing writes.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace zelk::platform {

class Files {
 public:
  virtual ~Files() = default;
  // The per-user folder of the application identifier (not created here).
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
  virtual Result<std::string> read(const std::filesystem::path& path) const = 0;
  // Creates missing folders, then replaces the file atomically: a reader sees the old content
  // or the new, never a part.
  virtual Status write_atomically(const std::filesystem::path& path, const std::string& bytes) = 0;
};

}  // namespace zelk::platform
