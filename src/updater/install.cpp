// Package installation.
#include "src/updater/install.h"

#include <sodium.h>

#include <system_error>

#include "src/base/utf8_path.h"
#include "src/updater/package.h"
#include "src/updater/signature.h"
#include "src/updater/version.h"

namespace zelk::updater {

namespace {

namespace fs = std::filesystem;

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

std::vector<std::string> without_path(const std::vector<std::string>& args) {
  return args.empty() ? args : std::vector<std::string>(args.begin() + 1, args.end());
}

// "." + the folder prefix: hidden beside the program folder.
std::string hidden_prefix(const std::string& product, const std::string& version) {
  std::string hidden(1, '.');  // (not "." + text: GCC 12 warns falsely about that at -O2)
  hidden += updater_folder_prefix(product, version);
  return hidden;
}

platform::Result<fs::path> program_folder(platform::SelfUpdate& self) {
  ZELK_TRY_ASSIGN(auto executable, self.executable());
  return executable.parent_path();
}

}  // namespace

std::string updater_folder_prefix(const std::string& product, const std::string& version) {
  return product + "-" + version + "-updater-";
}

bool is_updater_folder_name(const std::string& name, const std::string& product) {
  std::string start(1, '.');
  start += product;
  start += '-';
  return name.starts_with(start) && name.find("-updater-", start.size()) != std::string::npos;
}

void remove_leftovers(const fs::path& program_dir, const std::string& product, const fs::path& keep) {
  const fs::path parent = program_dir.parent_path();
  std::error_code ec;
  std::vector<fs::path> found;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (it->path() != keep && is_updater_folder_name(utf8_from_path(it->path().filename()), product) &&
        fs::symlink_status(it->path(), type_error).type() == fs::file_type::directory)
      found.push_back(it->path());
  }
  for (const auto& dir : found) remove_quietly(dir);
}

platform::Result<fs::path> prepare_staging(platform::SelfUpdate& self, const std::string& product,
                                           const std::string& version) {
  if (self.target().style == platform::InstallStyle::RunInstaller) {
    ZELK_TRY_ASSIGN(auto temp, self.temp_dir());
    return self.make_private_dir(temp, updater_folder_prefix(product, version));
  }
  ZELK_TRY_ASSIGN(auto program_dir, program_folder(self));
  // A folder the user does not own or cannot write (a system package, another user's) is not
  // touched, and nothing is downloaded for it.
  if (auto mine = self.check_replaceable(program_dir); !mine)
    return platform::fail(mine.error().within("the program folder " + program_dir.string() + " cannot be updated"));
  remove_leftovers(program_dir, product);
  // Beside the program folder, so that the swap stays on one file system.
  auto staging = self.make_private_dir(program_dir.parent_path(), hidden_prefix(product, version));
  if (!staging)
    return platform::fail(staging.error().within("the program folder " + program_dir.string() + " cannot be updated"));
  return staging;
}

platform::Result<AfterInstall> install_update(const InstallRequest& request, platform::SelfUpdate& self,
                                              platform::Files& files) {
  ZELK_TRY(verify_package_file(request.staging / kPackageFile, request.update.package.signature, request.checker.key,
                               request.update.version));
  if (self.target().style == platform::InstallStyle::ReplaceFolder) return replace_program_folder(request, self, files);
  return stage_installer(request, self, files);
}

bool answers_version(const std::string& output, const std::string& executable_name, const std::string& version) {
  std::string_view text(output);
  if (!text.ends_with('\n')) return false;
  text.remove_suffix(1);
  const std::string start = executable_name + " ";
  if (!text.starts_with(start)) return false;
  text.remove_prefix(start.size());
  auto answered = parse_version(strip_v(text));
  auto offered = parse_version(strip_v(version));
  return answered && offered ? *answered == *offered : text == version;
}

platform::Result<AfterInstall> replace_program_folder(const InstallRequest& request, platform::SelfUpdate& self,
                                                      platform::Files& files) {
  const fs::path package = request.staging / kPackageFile;
  ZELK_TRY_ASSIGN(auto head, read_head(package, 8));
  ZELK_TRY_ASSIGN(auto kind, detect_package_kind(head));
  if (kind != PackageKind::Zip) return platform::fail("the package is not a ZIP archive of the program folder");

  ZELK_TRY_ASSIGN(auto executable, self.executable());
  const fs::path program_dir = executable.parent_path();

  const fs::path fresh = request.staging / kProgramFolder;
  ZELK_TRY(make_program_dir(fresh));
  ZELK_TRY(extract_zip(package, fresh, files));
  std::error_code ec;
  fs::remove(package, ec);  // its room is needed no more

  const fs::path fresh_executable = fresh / executable.filename();
  if (!fs::is_regular_file(fs::symlink_status(fresh_executable, ec)))
    return platform::fail("the package has no " + utf8_from_path(executable.filename()));
  // The new program must load all it needs, as a start does, and be the version offered.
  auto probe = self.probe_start(fresh_executable, kProbeLimit);
  if (!probe) return platform::fail(probe.error().within("the new program does not start"));
  if (probe->exit_code != 0)
    return platform::fail("the new program does not start: its check ended with code " +
                          std::to_string(probe->exit_code));
  if (!answers_version(probe->output, request.executable_name, request.update.version))
    return platform::fail("the new program is not version " + request.update.version);

  ZELK_TRY(self.exchange_folders(fresh, program_dir));
  // The staging folder's program folder now holds the previous program, kept until the new
  // one has started.
  return AfterInstall{AfterInstall::Kind::Relaunch, executable, {}, request.staging, request.update.version};
}

bool complete_replacement(platform::SelfUpdate& self, const AfterInstall& after, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit) {
  if (self.start_and_wait_started(after.program, args, limit)) {
    remove_quietly(after.kept);
    return true;
  }
  // Put back what ran before, drop what did not start, and start the previous program, which
  // tells the user.
  if (self.exchange_folders(after.kept / kProgramFolder, after.program.parent_path())) {
    remove_quietly(after.kept);
    (void)self.relaunch(after.program, args, after.version);
  }
  // Should even the swap back fail, both folders stay where they are for the next start to
  // find; nothing is removed.
  return false;
}

platform::Result<AfterInstall> stage_installer(const InstallRequest& request, platform::SelfUpdate& self,
                                               platform::Files& files) {
  const fs::path& dir = request.staging;
  const fs::path package = dir / kPackageFile;
  ZELK_TRY_ASSIGN(auto head, read_head(package, 8));
  ZELK_TRY_ASSIGN(auto kind, detect_package_kind(head));

  fs::path installer;
  std::error_code ec;
  if (kind == PackageKind::Zip) {
    ZELK_TRY(extract_zip(package, dir, files));
    fs::remove(package, ec);
    ZELK_TRY_ASSIGN(installer, first_installer(dir));
  } else {
    const char* extension = kind == PackageKind::SetupProgram ? ".exe" : ".msi";
    installer = dir / path_from_utf8(request.product_name + "-" + request.update.version + "-installer" + random_suffix() + extension);
    // In the private folder, which only this program writes.
    fs::rename(package, installer, ec);
    if (ec) return platform::fail("cannot name the installer " + utf8_from_path(installer) + ": " + ec.message());
  }

  const auto args = without_path(request.startup_args);
  if (installer.extension() == ".msi") {
    auto command = msiexec_command(self.system_root(), utf8_from_path(installer), request.mode, args, request.installer_args);
    return AfterInstall{AfterInstall::Kind::RunInstaller, command.program, join_parameters(command.parameters), {}, {}};
  }
  // The update goes where the running program is installed; without its path the setup program
  // takes the folder its uninstall entry records.
  std::optional<std::string> program_folder;
  if (auto executable = self.executable()) program_folder = utf8_from_path(executable->parent_path());
  return AfterInstall{AfterInstall::Kind::RunInstaller, installer,
                      join_parameters(nsis_parameters(request.mode, args, request.installer_args, program_folder)), {},
                      {}};
}

}  // namespace zelk::updater
