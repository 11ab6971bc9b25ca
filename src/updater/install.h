// Installing a verified package: on Linux the ZIP of the program folder swapped in for the
// folder, kept until the new program has started and put back if it does not; on Windows the
// setup program or installer database staged in a private temporary folder, to be started once
// the program has ended. Also where a package is downloaded to, and what an update leaves
// behind when it is cut short.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/result.h"
#include "platform/self_update.h"
#include "src/updater/exchange.h"
#include "src/updater/installer_args.h"

namespace zelk::updater {

// The longest a new program may take to answer in its check mode, and to start and show its
// window after the swap.
inline constexpr std::chrono::milliseconds kProbeLimit{20000};
inline constexpr std::chrono::milliseconds kStartLimit{90000};

// In the staging folder: the downloaded package, and (Linux) the new program folder, which
// holds the previous program once the two are swapped.
inline constexpr const char* kPackageFile = ".package";
inline constexpr const char* kProgramFolder = "program";

// What the program does once it has ended after a successful install.
struct AfterInstall {
  enum class Kind { Relaunch, RunInstaller } kind = Kind::Relaunch;
  std::filesystem::path program;  // Relaunch: the executable; RunInstaller: the installer
  std::string parameters;         // RunInstaller only
  // Relaunch: the staging folder, whose program folder now holds the previous program, kept
  // until the new one has started; the version installed.
  std::filesystem::path kept;
  std::string version;
};

struct InstallRequest {
  const Checker& checker;
  const FoundUpdate& update;
  const std::filesystem::path& staging;  // made by prepare_staging, the package downloaded into it
  std::string product_name;
  InstallMode mode = InstallMode::Passive;
  std::vector<std::string> startup_args;  // with the program path first
  std::vector<std::string> installer_args;
  std::string executable_name;  // what the new program calls itself in its answer
};

// "{product}-{version}-updater-"
std::string updater_folder_prefix(const std::string& product, const std::string& version);

// Whether `name` is one of the folders an update of `product` makes beside the program folder.
bool is_updater_folder_name(const std::string& name, const std::string& product);

// Removes the staging and kept folders that updates cut short left beside the program folder,
// all but `keep`.
void remove_leftovers(const std::filesystem::path& program_dir, const std::string& product,
                      const std::filesystem::path& keep = {});

// Where the package of `version` is downloaded to. Linux: only when the running user may
// replace the program folder; leftovers beside it are removed first, then a private staging
// folder is made beside it (one file system for the swap). Windows: a private folder under the
// temporary folder. Nothing is downloaded when this fails.
platform::Result<std::filesystem::path> prepare_staging(platform::SelfUpdate& self, const std::string& product,
                                                        const std::string& version);

// Verifies again, then installs. Nothing is written into the program folder or run before the
// signature holds; on failure the program folder is as it was.
platform::Result<AfterInstall> install_update(const InstallRequest& request, platform::SelfUpdate& self,
                                              platform::Files& files);

// The Linux install: extract into the staging folder, probe the new program in its check mode
// (it must answer the offered version), swap the two folders.
platform::Result<AfterInstall> replace_program_folder(const InstallRequest& request, platform::SelfUpdate& self,
                                                      platform::Files& files);

// The Windows install up to the launch: the installer in its private folder and its command line.
platform::Result<AfterInstall> stage_installer(const InstallRequest& request, platform::SelfUpdate& self,
                                               platform::Files& files);

// Whether the check mode's answer names `version` (the same semantic version).
bool answers_version(const std::string& output, const std::string& executable_name, const std::string& version);

// After the program has ended: starts the new program and waits until it has started and shown
// its window; then the kept previous program is removed. If it does not start, the previous
// program is put back in place, the new one removed, and the previous one started, told which
// update was undone. Answers whether the new program started.
bool complete_replacement(platform::SelfUpdate& self, const AfterInstall& after, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit = kStartLimit);

}  // namespace zelk::updater
