// Package installation.
#include "src/updater/install.h"

#include <sodium.h>

#include <cstdio>
#include <memory>
#include <system_error>

#include "src/updater/package.h"
#include "src/updater/signature.h"

namespace zelk::updater {

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kProbeLimit{20000};

std::string random_suffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < 10; ++i) out.push_back(kChars[randombytes_uniform(sizeof kChars - 1)]);
  return out;
}

void remove_quietly(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

platform::Status write_new_file(const fs::path& path, const std::string& bytes) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::fopen(path.c_str(), "wbx"), std::fclose);
  if (!out) return platform::fail("cannot create " + path.string());
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size())
    return platform::fail("cannot write " + path.string());
  if (std::fclose(out.release()) != 0) return platform::fail("cannot write " + path.string());
  return platform::ok();
}

std::vector<std::string> without_path(const std::vector<std::string>& args) {
  return args.empty() ? args : std::vector<std::string>(args.begin() + 1, args.end());
}

}  // namespace

std::string updater_folder_prefix(const std::string& product, const std::string& version) {
  return product + "-" + version + "-updater-";
}

platform::Result<AfterInstall> install_update(const InstallRequest& request, platform::SelfUpdate& self) {
  if (auto verified = verify_package(request.package, request.update.package.signature, request.checker.key,
                                     request.update.version);
      !verified)
    return std::unexpected(verified.error());
  if (self.target().style == platform::InstallStyle::ReplaceFolder) return replace_program_folder(request, self);
  return stage_installer(request, self);
}

platform::Result<AfterInstall> replace_program_folder(const InstallRequest& request, platform::SelfUpdate& self) {
  auto kind = detect_package_kind(request.package);
  if (!kind) return std::unexpected(kind.error());
  if (*kind != PackageKind::Zip) return platform::fail("the package is not a ZIP archive of the program folder");

  auto executable = self.executable();
  if (!executable) return std::unexpected(executable.error());
  const fs::path program_dir = executable->parent_path();
  const fs::path parent = program_dir.parent_path();

  // Beside the program folder, so that the swap stays on one file system. A folder the user
  // cannot write (a system package) fails here, before anything is written.
  std::string hidden(1, '.');  // (not "." + text: GCC 12 warns falsely about that at -O2)
  hidden += updater_folder_prefix(request.product_name, request.update.version);
  auto staging = self.make_private_dir(parent, hidden);
  if (!staging)
    return platform::fail("the program folder " + program_dir.string() + " cannot be updated: " + staging.error());

  auto give_up = [&](const std::string& why) -> platform::Result<AfterInstall> {
    remove_quietly(*staging);
    return platform::fail(why);
  };
  if (auto extracted = extract_zip(request.package, *staging); !extracted) return give_up(extracted.error());

  const fs::path fresh_executable = *staging / executable->filename();
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(fresh_executable, ec)))
    return give_up("the package has no " + executable->filename().string());
  auto probe = self.probe_version(fresh_executable, kProbeLimit);
  if (!probe) return give_up("the new program does not start: " + probe.error());
  if (probe->exit_code != 0 || probe->output.empty())
    return give_up("the new program does not start: it answered --version with code " +
                   std::to_string(probe->exit_code));

  if (auto swapped = self.exchange_folders(*staging, program_dir); !swapped) return give_up(swapped.error());
  // The staging folder now holds the old program.
  remove_quietly(*staging);
  return AfterInstall{AfterInstall::Kind::Relaunch, *executable, {}};
}

platform::Result<AfterInstall> stage_installer(const InstallRequest& request, platform::SelfUpdate& self) {
  auto kind = detect_package_kind(request.package);
  if (!kind) return std::unexpected(kind.error());
  auto temp = self.temp_dir();
  if (!temp) return std::unexpected(temp.error());
  auto dir = self.make_private_dir(*temp, updater_folder_prefix(request.product_name, request.update.version));
  if (!dir) return std::unexpected(dir.error());

  fs::path installer;
  if (*kind == PackageKind::Zip) {
    if (auto extracted = extract_zip(request.package, *dir); !extracted) return std::unexpected(extracted.error());
    auto found = first_installer(*dir);
    if (!found) return std::unexpected(found.error());
    installer = *found;
  } else {
    const char* extension = *kind == PackageKind::SetupProgram ? ".exe" : ".msi";
    installer = *dir / (request.product_name + "-" + request.update.version + "-installer" + random_suffix() + extension);
    if (auto written = write_new_file(installer, request.package); !written) return std::unexpected(written.error());
  }

  const auto args = without_path(request.startup_args);
  if (installer.extension() == ".msi") {
    auto command = msiexec_command(self.system_root(), installer.string(), request.mode, args, request.installer_args);
    return AfterInstall{AfterInstall::Kind::RunInstaller, command.program, join_parameters(command.parameters)};
  }
  return AfterInstall{AfterInstall::Kind::RunInstaller, installer,
                      join_parameters(nsis_parameters(request.mode, args, request.installer_args))};
}

}  // namespace zelk::updater
