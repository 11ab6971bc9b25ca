// The installer-based update on Windows: private staging folders in the temporary folder and
// the installer's start through the shell.
#include "platform/win32/self_update.h"

#include <windows.h>
#include <shellapi.h>

#include <random>

#include "platform/win32/error_text.h"
#include "platform/win32/handle.h"
#include "platform/win32/text.h"
#include "platform/win32/launch_at_login.h"

namespace zelk::platform::win32 {

namespace {

Status not_here(const char* what) {
  return fail(std::string(what) + " is not part of an update on Windows (the installer replaces the program)");
}

}  // namespace

UpdateTarget Win32SelfUpdate::target() const {
  return {.target = "windows", .arch = "x86_64", .bundle_type = "nsis", .style = InstallStyle::RunInstaller};
}

Result<std::filesystem::path> Win32SelfUpdate::executable() const {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return fail("cannot find the program's file: " + error_text(GetLastError()));
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::filesystem::path> Win32SelfUpdate::temp_dir() const {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) return fail("no temporary folder: " + error_text(GetLastError()));
  return std::filesystem::path(std::wstring(buffer, n));
}

Result<std::filesystem::path> Win32SelfUpdate::make_private_dir(const std::filesystem::path& parent,
                                                                const std::string& prefix) {
  // The user's temporary folder is the user's own: a folder made in it inherits that.
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 10; ++i) name.push_back(kChars[pick(random)]);
    const std::filesystem::path dir = parent / path_from_text(name);
    if (CreateDirectoryW(dir.c_str(), nullptr)) return dir;
    error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) break;
  }
  return fail("cannot create a folder in " + text_from_path(parent) + ": " + error_text(error));
}

Status Win32SelfUpdate::check_replaceable(const std::filesystem::path&) { return not_here("replacing the program folder"); }

Result<ProbeResult> Win32SelfUpdate::probe_start(const std::filesystem::path&, std::chrono::milliseconds) {
  return std::unexpected(not_here("the check mode").error());
}

Status Win32SelfUpdate::exchange_folders(const std::filesystem::path&, const std::filesystem::path&) {
  return not_here("swapping the program folder");
}

Status Win32SelfUpdate::start_and_wait_started(const std::filesystem::path&, const std::vector<std::string>&,
                                               std::chrono::milliseconds) {
  return not_here("starting the new program folder");
}

Status Win32SelfUpdate::relaunch(const std::filesystem::path& executable, const std::vector<std::string>& args,
                                 const std::string&) {
  std::vector<std::string> rest = args.empty() ? args : std::vector<std::string>(args.begin() + 1, args.end());
  std::string line = windows_command_line(text_from_path(executable), rest);
  std::wstring wide = widen(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(executable.c_str(), wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return fail("cannot start " + text_from_path(executable) + ": " + error_text(GetLastError()));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return ok();
}

Status Win32SelfUpdate::launch_installer(const std::string& program, const std::string& parameters) {
  const std::wstring file = widen(program);
  const std::wstring params = widen(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = params.empty() ? nullptr : params.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return fail("cannot start " + program + ": " + error_text(GetLastError()));
  UniqueHandle process(info.hProcess);  // not waited for: the installer outlives this program
  return ok();
}

std::optional<std::string> Win32SelfUpdate::system_root() const {
  const DWORD n = GetEnvironmentVariableW(L"SYSTEMROOT", nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(L"SYSTEMROOT", value.data(), n);
  if (got == 0 || got >= n) return std::nullopt;
  value.resize(got);
  return narrow(value);
}

}  // namespace zelk::platform::win32
