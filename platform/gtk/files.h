// The per-user data folder under the XDG configuration home, whole-file reads, and writes that
// replace a file atomically, and exclusive creation of new files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/result.h"

namespace zelk::platform::gtk {

// $XDG_CONFIG_HOME when it is an absolute path, else the home folder's ".config"; the home
// folder is $HOME when absolute, else the account's home from the user database.
Result<std::filesystem::path> config_home();

// Creates every missing folder along `dir` owner-only (0700); existing folders stay as they are.
Status make_private_dirs(const std::filesystem::path& dir);

// Text of an errno value.
std::string errno_text(int error);

// The content of the regular file at `path` when it holds at most `max_bytes` (Files::read).
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

class GtkFiles : public Files {
 public:
  explicit GtkFiles(std::string app_id) : app_id_(std::move(app_id)) {}

  Result<std::filesystem::path> app_data_dir() const override;
  Result<std::string> read(const std::filesystem::path& path, std::size_t max_bytes) const override;
  Status write_atomically(const std::filesystem::path& path, const std::string& bytes) override;
  Result<std::unique_ptr<NewFile>> create_new(const std::filesystem::path& path) override;

 private:
  std::string app_id_;
};

}  // namespace zelk::platform::gtk
