// What installing an update needs from the machine: the running program's place and who may
// replace it, private folders, a look at a new program before it replaces this one, the swap
// itself, the start of the next program (this one again, or an installer) once this one has
// ended, and that program's word that it has started.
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

  // Whether the running user may replace the program folder `dir`: the folder and everything in
  // it belong to the user, every folder in it may be changed by them, and the folder and the
  // one it is in can be written by them.
  virtual Status check_replaceable(const std::filesystem::path& dir) = 0;

  // Runs `executable` in its check mode (it loads what a start loads, then answers its version)
  // with no input, in a process group of its own, and answers its exit code and output. A
  // program still running after `limit` is ended with its whole group and the probe fails;
  // whatever the group still runs once the program has ended is ended too.
  virtual Result<ProbeResult> probe_start(const std::filesystem::path& executable,
                                          std::chrono::milliseconds limit) = 0;

  // Swaps the two folders (same file system) in one step: afterwards `current` holds what
  // `fresh` held and the other way round.
  virtual Status exchange_folders(const std::filesystem::path& fresh, const std::filesystem::path& current) = 0;

  // Starts `executable` with `args` (args[0] is the name it is given) and waits, at most `limit`,
  // for it to report that it has started (report_started). An error when it ends or falls
  // silent before that, or does not report in time; it is then ended with all it started.
  // Called after the event loop has ended and the single-instance lock is released.
  virtual Status start_and_wait_started(const std::filesystem::path& executable, const std::vector<std::string>& args,
                                        std::chrono::milliseconds limit) = 0;

  // Starts `executable` with `args` and does not wait. `undone_update`, when not empty, tells
  // that program the version of an update that was put back (undone_update() there).
  virtual Status relaunch(const std::filesystem::path& executable, const std::vector<std::string>& args,
                          const std::string& undone_update) = 0;

  // In a program started by start_and_wait_started: true, until it reports.
  virtual bool started_by_update() const = 0;
  // Tells the program that started this one that it has started; nothing when none waits.
  virtual void report_started() = 0;
  // In a program started by relaunch after an update was put back: that update's version.
  virtual std::optional<std::string> undone_update() const = 0;

  // Loads the modules that a start of the program loads, the way the start loads them, and
  // nothing more: no window, no display, no instance (the check mode).
  virtual Status load_program_modules() = 0;

  // Starts an installer with its parameters ("open" with a normal window). Called after the
  // program's exit clean-up; fails on systems whose updates are not installers.
  virtual Status launch_installer(const std::string& program, const std::string& parameters) = 0;

  // The folder named by SYSTEMROOT, where installers find msiexec; nothing where there is none.
  virtual std::optional<std::string> system_root() const = 0;
};

}  // namespace zelk::platform
