// Installing a verified package: on Linux the ZIP of the program folder swapped in for the
// folder; on Windows the setup program or installer database staged in a private temporary
// folder, to be started once the program has ended.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/self_update.h"
#include "src/updater/exchange.h"
#include "src/updater/installer_args.h"

namespace zelk::updater {

// What the program does once it has ended after a successful install.
struct AfterInstall {
  enum class Kind { Relaunch, RunInstaller } kind = Kind::Relaunch;
  std::filesystem::path program;  // Relaunch: the executable; RunInstaller: the installer
  std::string parameters;         // RunInstaller only
};

struct InstallRequest {
  const Checker& checker;
  const FoundUpdate& update;
  const std::string& package;
  std::string product_name;
  InstallMode mode = InstallMode::Passive;
  std::vector<std::string> startup_args;  // with the program path first
  std::vector<std::string> installer_args;
};

// "{product}-{version}-updater-"
std::string updater_folder_prefix(const std::string& product, const std::string& version);

// Verifies again, then installs. Nothing is written into the program folder or run before the
// signature holds; on failure the program folder is as it was.
platform::Result<AfterInstall> install_update(const InstallRequest& request, platform::SelfUpdate& self);

// The Linux install: extract beside the program folder, probe the new executable, swap the two
// folders, remove the old one.
platform::Result<AfterInstall> replace_program_folder(const InstallRequest& request, platform::SelfUpdate& self);

// The Windows install up to the launch: the installer in a private folder and its command line.
platform::Result<AfterInstall> stage_installer(const InstallRequest& request, platform::SelfUpdate& self);

}  // namespace zelk::updater
