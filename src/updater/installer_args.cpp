// Installer command lines.
#include "src/updater/installer_args.h"

#include "platform/common/windows_arguments.h"

namespace zelk::updater {

InstallMode parse_install_mode(std::string_view text) {
  if (text == "quiet") return InstallMode::Quiet;
  if (text == "basicUi") return InstallMode::BasicUi;
  return InstallMode::Passive;
}

std::string quote_argument(std::string_view arg) {
  std::string out;
  platform::append_windows_argument(out, arg, " \t/");
  return out;
}

std::vector<std::string> nsis_parameters(InstallMode mode, const std::vector<std::string>& startup_args,
                                         const std::vector<std::string>& installer_args,
                                         const std::optional<std::string>& program_folder) {
  std::vector<std::string> out;
  if (mode == InstallMode::Passive) out.emplace_back("/P");
  if (mode == InstallMode::Quiet) out.emplace_back("/S");
  out.emplace_back("/UPDATE");
  if (mode != InstallMode::BasicUi) out.emplace_back("/R");
  out.emplace_back("/ARGS");
  for (const auto& arg : startup_args) out.push_back(quote_argument(arg));
  out.insert(out.end(), installer_args.begin(), installer_args.end());
  if (program_folder && !program_folder->empty()) out.push_back("/D=" + *program_folder);
  return out;
}

CommandLine msiexec_command(const std::optional<std::string>& system_root, const std::string& package_path,
                            InstallMode mode, const std::vector<std::string>& startup_args,
                            const std::vector<std::string>& installer_args) {
  CommandLine command;
  command.program = system_root ? *system_root + "\\System32\\msiexec.exe" : std::string("msiexec.exe");
  command.parameters = {"/i", package_path};
  switch (mode) {
    case InstallMode::Passive: command.parameters.emplace_back("/passive"); break;
    case InstallMode::Quiet: command.parameters.emplace_back("/quiet"); break;
    case InstallMode::BasicUi: command.parameters.emplace_back("/qb+"); break;
  }
  command.parameters.emplace_back("/promptrestart");
  command.parameters.insert(command.parameters.end(), installer_args.begin(), installer_args.end());
  command.parameters.emplace_back("AUTOLAUNCHAPP=True");
  std::vector<std::string> quoted;
  for (const auto& arg : startup_args) quoted.push_back(quote_argument(arg));
  std::string value;
  for (char c : join_parameters(quoted)) {
    if (c == '"') value.push_back('"');
    value.push_back(c);
  }
  command.parameters.push_back("LAUNCHAPPARGS=\"" + value + "\"");
  return command;
}

std::string join_parameters(const std::vector<std::string>& parameters) {
  std::string out;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += parameters[i];
  }
  return out;
}

}  // namespace zelk::updater
