// Self-update on Linux. No toolkit here: this part is linked into the executable.
#include "platform/gtk/self_update.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/gtk/files.h"
#include "platform/gtk/unique_fd.h"

extern char** environ;

namespace zelk::platform::gtk {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongestProbeOutput = 64 * 1024;

std::vector<char*> argv_of(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// Waits for `pid` until `deadline`; nothing when it still runs then.
std::optional<int> wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

GtkSelfUpdate::GtkSelfUpdate() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    executable_ = fail("cannot find the running program: " + error.message());
  } else {
    executable_ = path;
  }
}

UpdateTarget GtkSelfUpdate::target() const {
#if defined(__x86_64__)
  const char* arch = "x86_64";
#elif defined(__aarch64__)
  const char* arch = "aarch64";
#elif defined(__i386__)
  const char* arch = "i686";
#else
  const char* arch = "unknown";
#endif
  return UpdateTarget{"linux", arch, "zip", InstallStyle::ReplaceFolder};
}

Result<fs::path> GtkSelfUpdate::executable() const { return executable_; }

Result<fs::path> GtkSelfUpdate::temp_dir() const {
  std::error_code error;
  auto dir = fs::temp_directory_path(error);
  if (error) return fail("no folder for temporary files: " + error.message());
  return dir;
}

Result<fs::path> GtkSelfUpdate::make_private_dir(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  // mkdtemp makes the folder 0700 with a name no one else can have taken.
  if (::mkdtemp(pattern.data()) == nullptr) return fail("cannot create a folder in " + parent.string() + ": " + errno_text(errno));
  return fs::path(pattern);
}

Result<ProbeResult> GtkSelfUpdate::probe_version(const fs::path& executable, std::chrono::milliseconds limit) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("cannot make a pipe: " + errno_text(errno));
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);

  SpawnActions actions;
  if (!actions.ok()) return fail("cannot prepare the probe");
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
  ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);

  const std::vector<std::string> args = {executable.string(), "--version"};
  auto argv = argv_of(args);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, executable.c_str(), actions.get(), nullptr, argv.data(), environ);
  write_end.reset();
  if (spawned != 0) return fail("cannot start " + executable.string() + ": " + errno_text(spawned));

  const auto deadline = std::chrono::steady_clock::now() + limit;
  ProbeResult result;
  bool open = true;
  while (open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      open = false;
    } else if (result.output.size() < kLongestProbeOutput) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  auto code = wait_until(pid, deadline);
  if (!code) {
    ::kill(pid, SIGKILL);
    (void)wait_until(pid, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    return fail(executable.string() + " --version did not end in time");
  }
  result.exit_code = *code;
  return result;
}

Status GtkSelfUpdate::exchange_folders(const fs::path& fresh, const fs::path& current) {
  struct stat st{};
  if (::stat(current.c_str(), &st) != 0) return fail("cannot look at " + current.string() + ": " + errno_text(errno));
  if (::chmod(fresh.c_str(), st.st_mode & 07777) != 0)
    return fail("cannot set the mode of " + fresh.string() + ": " + errno_text(errno));
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, current.c_str(), RENAME_EXCHANGE) != 0)
    return fail("cannot swap " + current.string() + " for the new program: " + errno_text(errno));
  return ok();
}

Status GtkSelfUpdate::relaunch(const fs::path& executable, const std::vector<std::string>& args) {
  auto argv = argv_of(args);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ);
  if (spawned != 0) return fail("cannot start " + executable.string() + ": " + errno_text(spawned));
  return ok();
}

Status GtkSelfUpdate::launch_installer(const std::string&, const std::string&) {
  return fail("updates on this system replace the program folder; there is no installer to start");
}

}  // namespace zelk::platform::gtk
