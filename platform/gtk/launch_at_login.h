// Launch at sign-in on Linux: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<app id>.desktop,
// that runs the program as the user started it. An entry with Hidden=true or
// X-GNOME-Autostart-enabled=false does not count; a system-wide entry of the same name counts
// unless the user's own masks it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launch_at_login.h"
#include "platform/result.h"

namespace zelk::platform::gtk {

// One argument of an Exec line, quoted by the Desktop Entry rules where it needs it (before the
// key file's own string escapes).
std::string desktop_exec_argument(std::string_view arg);
std::string desktop_exec_line(std::string_view program, const std::vector<std::string>& args);

// The file's text for an enabled entry; fails for text that is not UTF-8.
Result<std::string> autostart_entry(const std::string& name, const std::string& program,
                                    const std::vector<std::string>& args, const std::string& icon);
// The text of an entry that masks a system-wide one.
std::string masking_autostart_entry(const std::string& name);

// Whether an entry's text lets it run; fails for text that is no desktop entry.
Result<bool> autostart_entry_enabled(std::string_view text);

// The path the program was started by, from its argv[0]: an absolute path as given, a relative
// one against `cwd`, a bare name looked up in `path_env` as exec does. Links on the way are kept
// (the installed link in a bin folder, say). Nothing when that path is not the program `self`.
std::optional<std::filesystem::path> program_path_as_started(std::string_view argv0, std::string_view path_env,
                                                             const std::filesystem::path& cwd,
                                                             const std::filesystem::path& self);

class GtkLaunchAtLogin final : public LaunchAtLogin {
 public:
  explicit GtkLaunchAtLogin(std::string app_id) : app_id_(std::move(app_id)) {}

  // Also settles the program's path, while the working folder is the one it started in.
  void configure(LoginLaunch launch) override;
  Result<bool> is_enabled() override;
  Status enable() override;
  Status disable() override;

  // The user's entry file.
  Result<std::filesystem::path> entry_path() const;

 private:
  // The first system-wide entry of this name ($XDG_CONFIG_DIRS), if any.
  std::optional<std::filesystem::path> system_entry() const;

  std::string app_id_;
  LoginLaunch launch_;
  std::string program_;
};

}  // namespace zelk::platform::gtk
