// What installing an update needs from the machine: the running program's place, private
// folders, a look at a new program before it replaces this one, the swap itself, and the start
// of the next program (this one again, or an installer) once this one has ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace zelk::platform {

enum class InstallStyle {
  ReplaceFolder,  // a ZIP of the program folder replaces the folder (Linux)
  RunInstaller,   // a setup program or installer database is started (Windows)
};

struct UpdateTarget {
  std::string target;       // "linux", "windows"
  std::string arch;         // "x86_64", "aarch64"
  std::string bundle_type;  // "zip", "nsis"; empty when none is recorded
  InstallStyle style = InstallStyle::ReplaceFolder;
};

struct ProbeResult {
  int exit_code = -1;
  std::string output;  // what the program wrote to its standard output (bounded)
};

class SelfUpdate {
 public:
  virtual ~SelfUpdate() = default;

  virtual UpdateTarget target() const = 0;

  // The running program's executable, as it was when the program started.
  virtual Result<std::filesystem::path> executable() const = 0;

  // The system's folder for temporary files.
  virtual Result<std::filesystem::path> temp_dir() const = 0;

  // Creates a new folder in `parent`, readable by its owner only, whose name is `prefix`
  // followed by random characters. Fails (with the system's reason) when `parent` cannot be
  // written.
  virtual Result<std::filesystem::path> make_private_dir(const std::filesystem::path& parent,
                                                         const std::string& prefix) = 0;

  // Runs `executable --version` with no input and answers its exit code and output; a program
  // still running after `limit` is ended and the probe fails.
  virtual Result<ProbeResult> probe_version(const std::filesystem::path& executable,
                                            std::chrono::milliseconds limit) = 0;

  // Gives `fresh` the permissions of `current`, then swaps the two folders (same file system)
  // in one step: afterwards `current` holds what `fresh` held and the other way round.
  virtual Status exchange_folders(const std::filesystem::path& fresh, const std::filesystem::path& current) = 0;

  // Starts `executable` with `args` (args[0] is the name it is given) and does not wait. Called
  // after the event loop has ended and the single-instance lock is released.
  virtual Status relaunch(const std::filesystem::path& executable, const std::vector<std::string>& args) = 0;

  // Starts an installer with its parameters ("open" with a normal window). Called after the
  // program's exit clean-up; fails on systems whose updates are not installers.
  virtual Status launch_installer(const std::string& program, const std::string& parameters) = 0;

  // The folder named by SYSTEMROOT, where installers find msiexec; nothing where there is none.
  virtual std::optional<std::string> system_root() const = 0;
};

}  // namespace zelk::platform
