// The XDG autostart entry: written with GKeyFile (which adds the string escapes on top of the
// Exec quoting), replaced atomically, read back with a size limit so a stray large file cannot
// stall the main thread.
#include "platform/gtk/launch_at_login.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/gtk/files.h"

namespace zelk::platform::gtk {

namespace {

constexpr const char* kGroup = "Desktop Entry";
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::size_t kMaxEntryBytes = 64 * 1024;


bool is_utf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != FALSE;
}

std::string key_file_text(GKeyFile* file) {
  gsize length = 0;
  g_autofree gchar* data = g_key_file_to_data(file, &length, nullptr);
  return std::string(data != nullptr ? data : "", length);
}

// A boolean key that says "false" (or "true"); a missing or malformed one says nothing.
std::optional<bool> boolean_key(GKeyFile* file, const char* key) {
  g_autoptr(GError) error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error != nullptr) return std::nullopt;
  return value != FALSE;
}

// A FIFO or a device put where the entry belongs is refused at once, never waited on.
Result<std::string> read_entry(const std::filesystem::path& path) { return read_regular_file(path, kMaxEntryBytes); }

bool path_exists(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::string argv0() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  return first;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa{};
  struct stat sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Drops "." parts and empty parts ("a//b"); ".." stays, since a link may stand before it.
std::filesystem::path without_dot_parts(const std::filesystem::path& path) {
  std::filesystem::path out;
  for (const auto& part : path) {
    if (part == "." || part.empty()) continue;
    out /= part;
  }
  return out;
}

}  // namespace

std::string desktop_exec_argument(std::string_view arg) {
  const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out.push_back('"');
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    out.push_back(c);
  }
  if (quote) out.push_back('"');
  return out;
}

std::string desktop_exec_line(std::string_view program, const std::vector<std::string>& args) {
  std::string line = desktop_exec_argument(program);
  for (const auto& arg : args) {
    line.push_back(' ');
    line += desktop_exec_argument(arg);
  }
  return line;
}

Result<std::string> autostart_entry(const std::string& name, const std::string& program,
                                    const std::vector<std::string>& args, const std::string& icon) {
  const std::string exec = desktop_exec_line(program, args);
  if (!is_utf8(exec) || !is_utf8(name) || !is_utf8(icon))
    return fail("the program's path is not UTF-8 text, which a desktop entry cannot hold");
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_key_file_set_string(file, kGroup, "Type", "Application");
  g_key_file_set_string(file, kGroup, "Name", name.c_str());
  g_key_file_set_string(file, kGroup, "Exec", exec.c_str());
  // A program that was removed is not started (nor complained about) at sign-in.
  g_key_file_set_string(file, kGroup, "TryExec", program.c_str());
  if (!icon.empty()) g_key_file_set_string(file, kGroup, "Icon", icon.c_str());
  g_key_file_set_boolean(file, kGroup, "Terminal", FALSE);
  g_key_file_set_boolean(file, kGroup, "X-GNOME-Autostart-enabled", TRUE);
  return key_file_text(file);
}

std::string masking_autostart_entry(const std::string& name) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_key_file_set_string(file, kGroup, "Type", "Application");
  g_key_file_set_string(file, kGroup, "Name", is_utf8(name) ? name.c_str() : "");
  g_key_file_set_boolean(file, kGroup, "Hidden", TRUE);
  return key_file_text(file);
}

Result<bool> autostart_entry_enabled(std::string_view text) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_autoptr(GError) error = nullptr;
  if (!is_utf8(text) ||
      !g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, &error))
    return fail(std::string("not a desktop entry") + (error ? std::string(": ") + error->message : ""));
  if (!g_key_file_has_group(file, kGroup)) return fail("not a desktop entry: no [Desktop Entry] group");
  if (boolean_key(file, "Hidden").value_or(false)) return false;
  if (!boolean_key(file, "X-GNOME-Autostart-enabled").value_or(true)) return false;
  return true;
}

std::optional<std::filesystem::path> program_path_as_started(std::string_view argv0, std::string_view path_env,
                                                             const std::filesystem::path& cwd,
                                                             const std::filesystem::path& self) {
  if (argv0.empty()) return std::nullopt;
  auto absolute = [&](const std::filesystem::path& p) { return without_dot_parts(p.is_absolute() ? p : cwd / p); };
  auto verified = [&](const std::filesystem::path& p) -> std::optional<std::filesystem::path> {
    if (same_file(p, self)) return p;
    return std::nullopt;
  };

  if (argv0.find('/') != std::string_view::npos) return verified(absolute(std::filesystem::path(argv0)));

  // A bare name was found the way exec finds one: the first executable of that name on PATH
  // (an empty entry is the working folder).
  std::string_view rest = path_env;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    const auto candidate = absolute(std::filesystem::path(dir.empty() ? "." : dir) / argv0);
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return verified(candidate);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

void GtkLaunchAtLogin::configure(LoginLaunch launch) {
  launch_ = std::move(launch);
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  const auto cwd = std::filesystem::current_path(error);
  const char* path_env = std::getenv("PATH");
  if (auto started = program_path_as_started(argv0(), path_env ? path_env : "", cwd, self)) {
    program_ = started->string();
  } else {
    // argv[0] does not lead to this program (started by another name, or the PATH it was found
    // on is not ours): the file itself.
    program_ = self.string();
  }
}

Result<std::filesystem::path> GtkLaunchAtLogin::entry_path() const {
  ZELK_TRY_ASSIGN(auto config, config_home());
  return config / "autostart" / (app_id_ + ".desktop");
}

std::optional<std::filesystem::path> GtkLaunchAtLogin::system_entry() const {
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string_view rest = dirs != nullptr && *dirs != '\0' ? dirs : "/etc/xdg";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      auto candidate = std::filesystem::path(dir) / "autostart" / (app_id_ + ".desktop");
      if (path_exists(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Result<bool> GtkLaunchAtLogin::is_enabled() {
  ZELK_TRY_ASSIGN(auto path, entry_path());
  std::optional<std::filesystem::path> entry;
  if (path_exists(path)) {
    entry = path;
  } else {
    entry = system_entry();
  }
  if (!entry) return false;
  ZELK_TRY_ASSIGN(auto text, read_entry(*entry));
  auto enabled = autostart_entry_enabled(text);
  if (!enabled) return fail(enabled.error().within(entry->string()));
  return enabled;
}

Status GtkLaunchAtLogin::enable() {
  ZELK_TRY_ASSIGN(auto path, entry_path());
  if (program_.empty()) return fail("the program's path is not known");
  ZELK_TRY_ASSIGN(auto text, autostart_entry(launch_.app_name, program_, launch_.args, app_id_));
  return GtkFiles(app_id_).write_atomically(path, text);
}

Status GtkLaunchAtLogin::disable() {
  ZELK_TRY_ASSIGN(auto path, entry_path());
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return fail("cannot remove " + path.string() + ": " + errno_text(errno));
  // A system-wide entry of the same name would still start the program: the user's own entry
  // masks it.
  if (auto system = system_entry()) {
    auto text = read_entry(*system);
    if (text && autostart_entry_enabled(*text).value_or(true))
      return GtkFiles(app_id_).write_atomically(path, masking_autostart_entry(launch_.app_name));
  }
  return ok();
}

}  // namespace zelk::platform::gtk
