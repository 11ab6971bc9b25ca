// Updates on Windows: the update package is an installer (setup program or installer database),
// staged in a private temporary folder and started with ShellExecuteExW once the program has
// ended. The folder swap and the check mode of the Linux program are not part of it.
#pragma once

#include "platform/self_update.h"

namespace zelk::platform::win32 {

class Win32SelfUpdate final : public SelfUpdate {
 public:
  UpdateTarget target() const override;
  Result<std::filesystem::path> executable() const override;
  Result<std::filesystem::path> temp_dir() const override;
  Result<std::filesystem::path> make_private_dir(const std::filesystem::path& parent, const std::string& prefix) override;
  Status check_replaceable(const std::filesystem::path& dir) override;
  Result<ProbeResult> probe_start(const std::filesystem::path& executable, std::chrono::milliseconds limit) override;
  Status exchange_folders(const std::filesystem::path& fresh, const std::filesystem::path& current) override;
  Status start_and_wait_started(const std::filesystem::path& executable, const std::vector<std::string>& args,
                                std::chrono::milliseconds limit) override;
  Status relaunch(const std::filesystem::path& executable, const std::vector<std::string>& args,
                  const std::string& undone_update) override;
  bool started_by_update() const override { return false; }
  void report_started() override {}
  std::optional<std::string> undone_update() const override { return std::nullopt; }
  Status load_program_modules() override { return ok(); }  // one program file: nothing to load
  Status launch_installer(const std::string& program, const std::string& parameters) override;
  std::optional<std::string> system_root() const override;
};

}  // namespace zelk::platform::win32
