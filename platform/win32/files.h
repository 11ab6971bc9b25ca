// The per-user data folder under the roaming application data, whole-file reads, writes that
// replace a file atomically, and exclusive creation of new files, on Windows.
#pragma once

#include <filesystem>
#include <string>

#include "platform/files.h"

namespace zelk::platform::win32 {

class Win32Files : public Files {
 public:
  explicit Win32Files(std::string app_id) : app_id_(std::move(app_id)) {}

  Result<std::filesystem::path> app_data_dir() const override;
  Result<std::string> read(const std::filesystem::path& path, std::size_t max_bytes) const override;
  Status write_atomically(const std::filesystem::path& path, const std::string& bytes) override;
  Result<std::unique_ptr<NewFile>> create_new(const std::filesystem::path& path) override;

 private:
  std::string app_id_;
};

}  // namespace zelk::platform::win32
