// The Linux self-update facility: the program folder of the running executable, private
// folders, the --version probe of a new program, the folder swap with renameat2 and the start
// of the next program.
#pragma once

#include <filesystem>

#include "platform/self_update.h"

namespace zelk::platform::gtk {

class GtkSelfUpdate final : public SelfUpdate {
 public:
  // Notes the executable's path now: once the program folder is swapped, /proc/self/exe names
  // the removed old file.
  GtkSelfUpdate();

  UpdateTarget target() const override;
  Result<std::filesystem::path> executable() const override;
  Result<std::filesystem::path> temp_dir() const override;
  Result<std::filesystem::path> make_private_dir(const std::filesystem::path& parent, const std::string& prefix) override;
  Result<ProbeResult> probe_version(const std::filesystem::path& executable, std::chrono::milliseconds limit) override;
  Status exchange_folders(const std::filesystem::path& fresh, const std::filesystem::path& current) override;
  Status relaunch(const std::filesystem::path& executable, const std::vector<std::string>& args) override;
  Status launch_installer(const std::string& program, const std::string& parameters) override;
  std::optional<std::string> system_root() const override { return std::nullopt; }

 private:
  Result<std::filesystem::path> executable_;
};

}  // namespace zelk::platform::gtk
