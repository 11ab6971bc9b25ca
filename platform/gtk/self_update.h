// The Linux self-update facility: the program folder of the running executable and its owner,
// private folders, the check-mode probe of a new program in a process group of its own, the
// folder swap with renameat2, and the start of the next program with a pipe on which it reports
// that it has started.
#pragma once

#include <filesystem>

#include "platform/self_update.h"

namespace zelk::platform::gtk {

class GtkSelfUpdate final : public SelfUpdate {
 public:
  // Notes the executable's path now: once the program folder is swapped, /proc/self/exe names
  // the removed old file. Takes over (and removes from the environment) what the program that
  // started this one after an update left there.
  GtkSelfUpdate();
  ~GtkSelfUpdate() override;
  GtkSelfUpdate(const GtkSelfUpdate&) = delete;
  GtkSelfUpdate& operator=(const GtkSelfUpdate&) = delete;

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
  bool started_by_update() const override { return report_fd_ >= 0; }
  void report_started() override;
  std::optional<std::string> undone_update() const override { return undone_update_; }
  Status load_program_modules() override;
  Status launch_installer(const std::string& program, const std::string& parameters) override;
  std::optional<std::string> system_root() const override { return std::nullopt; }

 private:
  Result<std::filesystem::path> executable_;
  int report_fd_ = -1;
  std::optional<std::string> undone_update_;
};

}  // namespace zelk::platform::gtk
