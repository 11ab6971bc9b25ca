// Self-update on Linux. No toolkit here: this part is linked into the executable.
#include "platform/gtk/self_update.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/gtk/desktop_module.h"
#include "platform/launcher.h"
#include "platform/gtk/files.h"
#include "platform/gtk/navigation_guard_protocol.h"
#include "platform/gtk/unique_fd.h"

extern char** environ;

namespace zelk::platform::gtk {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongestProbeOutput = 64 * 1024;
constexpr const char* kCheckSwitch = "--self-check";
// The pipe on which a program started after an update says it has started, and the version of
// an update that was put back: both passed in the environment, taken out again at once.
constexpr const char* kReportFdVariable = "ZELK_UPDATE_REPORT_FD";
constexpr const char* kUndoneVariable = "ZELK_UPDATE_UNDONE";
constexpr int kReportFd = 3;
// The function WebKit calls in a module of the web process.
constexpr const char* kWebModuleEntry = "webkit_web_extension_initialize";

// This process's environment without the updater's own variables, plus `extra`.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with(std::string(kReportFdVariable) + "=") || entry.starts_with(std::string(kUndoneVariable) + "="))
      continue;
    env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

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

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  // A process group of its own, led by the child, so that it can be ended with all it starts.
  void own_group() {
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP);
  }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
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
  // Taken before any thread or child exists: the pipe end is not inherited by what this
  // program starts (the web process, a browser).
  if (const char* fd_text = std::getenv(kReportFdVariable)) {
    char* end = nullptr;
    const long fd = std::strtol(fd_text, &end, 10);
    if (end != fd_text && *end == '\0' && fd > 2 && fd < 1024 && ::fcntl(static_cast<int>(fd), F_GETFD) >= 0) {
      ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
      report_fd_ = static_cast<int>(fd);
    }
    ::unsetenv(kReportFdVariable);
  }
  if (const char* undone = std::getenv(kUndoneVariable)) {
    if (*undone != '\0') undone_update_ = std::string(undone);
    ::unsetenv(kUndoneVariable);
  }
}

GtkSelfUpdate::~GtkSelfUpdate() {
  if (report_fd_ >= 0) ::close(report_fd_);
}

void GtkSelfUpdate::report_started() {
  if (report_fd_ < 0) return;
  static constexpr char kWord[] = "started\n";
  // Eight bytes into an empty pipe never block. A reader that has gone makes the write fail
  // with EPIPE and raise SIGPIPE at this thread, which would end the program: the signal is
  // blocked around the write and a pending one taken back.
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  ssize_t n;
  do {
    n = ::write(report_fd_, kWord, sizeof kWord - 1);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EPIPE) {
    // Take the pending SIGPIPE back before the mask is restored.
    timespec none{0, 0};
    (void)::sigtimedwait(&pipe_signal, nullptr, &none);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(report_fd_);
  report_fd_ = -1;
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

Status GtkSelfUpdate::check_replaceable(const fs::path& dir) {
  const uid_t user = ::geteuid();
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return fail("cannot look at " + dir.string() + ": " + errno_text(errno));
  if (!S_ISDIR(st.st_mode)) return fail(dir.string() + " is not a folder");
  if (st.st_uid != user) return fail(ErrorKind::AccessDenied, dir.string() + " belongs to another user");
  if (::access(dir.c_str(), W_OK) != 0) return fail("cannot write " + dir.string() + ": " + errno_text(errno));
  const fs::path parent = dir.parent_path();
  if (::access(parent.c_str(), W_OK) != 0) return fail("cannot write " + parent.string() + ": " + errno_text(errno));
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (::lstat(it->path().c_str(), &st) != 0)
      return fail("cannot look at " + it->path().string() + ": " + errno_text(errno));
    if (st.st_uid != user) return fail(ErrorKind::AccessDenied, it->path().string() + " belongs to another user");
    // Every folder in it must be the user's to change, else the previous program kept after
    // the swap could never be removed.
    constexpr mode_t kChangeable = S_IRUSR | S_IWUSR | S_IXUSR;
    if (S_ISDIR(st.st_mode) && (st.st_mode & kChangeable) != kChangeable)
      return fail(ErrorKind::AccessDenied, "cannot change the folder " + it->path().string());
  }
  if (ec) return fail("cannot look through " + dir.string() + ": " + ec.message());
  return ok();
}

Result<ProbeResult> GtkSelfUpdate::probe_start(const fs::path& executable, std::chrono::milliseconds limit) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("cannot make a pipe: " + errno_text(errno));
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);

  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return fail("cannot prepare the probe");
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
  ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  attributes.own_group();

  const std::vector<std::string> args = {executable.string(), kCheckSwitch};
  auto argv = argv_of(args);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  write_end.reset();
  if (spawned != 0) return fail("cannot start " + executable.string() + ": " + errno_text(spawned));

  const auto deadline = std::chrono::steady_clock::now() + limit;
  ProbeResult result;
  // Read until the output ends, or until the program has ended and nothing more is waiting
  // (a child it left may hold the pipe open).
  std::optional<int> code;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      if (!code) code = wait_until(pid, std::chrono::steady_clock::now());
      if (code) break;
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (result.output.size() < kLongestProbeOutput) result.output.append(buffer, static_cast<std::size_t>(n));
  }
  if (!code) code = wait_until(pid, deadline);
  // The group goes whether the probe ended or not: nothing it started runs on.
  ::kill(-pid, SIGKILL);
  if (!code) {
    (void)wait_until(pid, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    return fail(executable.string() + " " + kCheckSwitch + " did not end in time");
  }
  result.exit_code = *code;
  return result;
}

Status GtkSelfUpdate::exchange_folders(const fs::path& fresh, const fs::path& current) {
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, current.c_str(), RENAME_EXCHANGE) != 0)
    return fail("cannot swap " + current.string() + " for the new program: " + errno_text(errno));
  return ok();
}

Status GtkSelfUpdate::start_and_wait_started(const fs::path& executable, const std::vector<std::string>& args,
                                             std::chrono::milliseconds limit) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("cannot make a pipe: " + errno_text(errno));
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return fail("cannot prepare the start");
  // The write end as descriptor 3 of the new program (dup2 clears close-on-exec there).
  ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), kReportFd);
  attributes.own_group();

  auto env = environment_with({std::string(kReportFdVariable) + "=" + std::to_string(kReportFd)});
  auto argv = argv_of(args);
  auto envp = argv_of(env);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  write_end.reset();
  if (spawned != 0) return fail("cannot start " + executable.string() + ": " + errno_text(spawned));

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string heard;
  while (heard.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[64];
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (heard.size() < 256) heard.append(buffer, static_cast<std::size_t>(n));
  }
  if (heard.starts_with("started\n")) return ok();
  // Ended, silent or too slow: it goes, with everything it started.
  ::kill(-pid, SIGKILL);
  (void)wait_until(pid, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  return fail(executable.string() + " did not start");
}

Status GtkSelfUpdate::relaunch(const fs::path& executable, const std::vector<std::string>& args,
                               const std::string& undone_update) {
  std::vector<std::string> extra;
  if (!undone_update.empty()) extra.push_back(std::string(kUndoneVariable) + "=" + undone_update);
  auto env = environment_with(extra);
  auto argv = argv_of(args);
  auto envp = argv_of(env);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (spawned != 0) return fail("cannot start " + executable.string() + ": " + errno_text(spawned));
  return ok();
}

Status GtkSelfUpdate::load_program_modules() {
  // As the start loads them: the desktop module beside the executable with every symbol bound
  // now, and its entry point; and each module the web process would load from its folder.
  std::error_code error;
  const fs::path dir = fs::read_symlink("/proc/self/exe", error).parent_path();
  if (error) return fail("cannot find the running program: " + error.message());
  auto load = [](const fs::path& path, const char* entry) -> Status {
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = ::dlerror();
      return fail("cannot load " + path.string() + ": " + (why != nullptr ? why : "unknown error"));
    }
    if (::dlsym(module, entry) == nullptr) return fail(path.string() + " has no entry point");
    return ok();  // stays loaded until the process ends, as in a start
  };
  ZELK_TRY(load(dir / kDesktopModuleFile, kProgramEntry));
  const fs::path web = dir / guard::kModuleFolder;
  std::vector<fs::path> modules;
  for (fs::directory_iterator it(web, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".so") modules.push_back(it->path());
  if (error) return fail("cannot look through " + web.string() + ": " + error.message());
  if (modules.empty()) return fail("no module for the web process in " + web.string());
  for (const auto& module : modules)
    ZELK_TRY(load(module, kWebModuleEntry));
  return ok();
}

Status GtkSelfUpdate::launch_installer(const std::string&, const std::string&) {
  return fail("updates on this system replace the program folder; there is no installer to start");
}

}  // namespace zelk::platform::gtk
