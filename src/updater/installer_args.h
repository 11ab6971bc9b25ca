// The command lines of the Windows installers: the NSIS setup program's parameters and the
// msiexec call for a Windows Installer database. Pure functions; the Windows backend launches.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::updater {

enum class InstallMode { Passive, Quiet, BasicUi };

// "passive", "quiet", "basicUi"; anything else: passive.
InstallMode parse_install_mode(std::string_view text);

// A start-up argument as the setup program reads it: wrapped in double quotes when empty or
// holding a blank, a tab, "/" or a double quote; inside the quotes a double quote becomes \" with the
// backslashes before it doubled, and backslashes before the closing quote are doubled.
std::string quote_argument(std::string_view argument);

// The setup program's parameters, in order: the mode ("/P", "/S", none), "/UPDATE", "/R" (not
// in basic UI mode), "/ARGS", the start-up arguments without the program path (quoted as
// above), the installer arguments, then "/D=" and the installed program's folder, when known.
// The setup program takes its folder only from a "/D=" that ends its command line, unquoted
// even with blanks, and leaves it out of the parameters it reads: so it comes last, as it is.
std::vector<std::string> nsis_parameters(InstallMode mode, const std::vector<std::string>& startup_args_without_path,
                                         const std::vector<std::string>& installer_args,
                                         const std::optional<std::string>& program_folder);

struct CommandLine {
  std::string program;
  std::vector<std::string> parameters;
};

// msiexec in %SYSTEMROOT%\System32 (plain "msiexec.exe" without SYSTEMROOT), with "/i", the
// package, the mode ("/passive", "/quiet", "/qb+"), "/promptrestart", the installer arguments,
// "AUTOLAUNCHAPP=True" and LAUNCHAPPARGS="…": the start-up arguments quoted as above, joined
// with blanks, each double quote doubled as an installer property wants it.
CommandLine msiexec_command(const std::optional<std::string>& system_root, const std::string& package_path,
                            InstallMode mode, const std::vector<std::string>& startup_args_without_path,
                            const std::vector<std::string>& installer_args);

// The parameters as one text, joined with single blanks.
std::string join_parameters(const std::vector<std::string>& parameters);

}  // namespace zelk::updater
