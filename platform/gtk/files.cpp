// Files under the XDG configuration home. The replacing write goes through a private temporary
// file in the target's folder, flushed to disk before it is renamed over the target, so a crash
// leaves either the old content or the new.
#include "platform/gtk/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/gtk/unique_fd.h"

namespace zelk::platform::gtk {

namespace {

std::unexpected<Error> fail_errno(const std::string& what, const std::filesystem::path& path, int error) {
  return fail(what + " " + path.string() + ": " + errno_text(error));
}

Result<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/')
      return fail("no home folder for this user");
    return std::filesystem::path(found->pw_dir);
  }
}

Status write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return ok();
}

// O_EXCL with O_CREAT: the file is made by this call or the call fails; a link at the path is
// not followed, not even a dangling one.
class PosixNewFile final : public NewFile {
 public:
  PosixNewFile(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Status write(std::string_view bytes) override {
    if (!fd_) return fail(path_.string() + " is closed");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail_errno("cannot write", path_, errno);
      }
      done += static_cast<std::size_t>(n);
    }
    return ok();
  }
  Status finish() override {
    if (!fd_) return fail(path_.string() + " is closed");
    if (::fsync(fd_.get()) != 0) return fail_errno("cannot flush", path_, errno);
    if (::close(fd_.release()) != 0) return fail_errno("cannot close", path_, errno);
    return ok();
  }

 private:
  UniqueFd fd_;
  std::filesystem::path path_;
};

}  // namespace

std::string errno_text(int error) { return std::error_code(error, std::system_category()).message(); }

Result<std::filesystem::path> config_home() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
    return std::filesystem::path(config);
  ZELK_TRY_ASSIGN(auto home, home_dir());
  return home / ".config";
}

Status make_private_dirs(const std::filesystem::path& dir) {
  // Walk up to the first folder that exists, then create downwards.
  std::vector<std::filesystem::path> missing;
  for (auto p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return fail(p.string() + " is not a folder");
      break;
    }
    if (errno != ENOENT) return fail_errno("cannot look at", p, errno);
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno != EEXIST) return fail_errno("cannot create", *it, errno);
      continue;  // made meanwhile by someone else: not ours to change
    }
    // mkdir applies the umask; the folder is private whatever the umask is.
    if (::chmod(it->c_str(), 0700) != 0) return fail_errno("cannot set the mode of", *it, errno);
  }
  return ok();
}

Result<std::filesystem::path> GtkFiles::app_data_dir() const {
  ZELK_TRY_ASSIGN(auto base, config_home());
  return base / app_id_;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Looked at before it is opened, so that a device behind a link is never opened at all (an
  // open can have effects of its own); O_NONBLOCK keeps a FIFO put there meanwhile from
  // waiting for a writer, and the descriptor's own metadata decides.
  struct stat before{};
  if (::stat(path.c_str(), &before) != 0) return fail_errno("cannot open", path, errno);
  if (!S_ISREG(before.st_mode)) return fail(path.string() + " is not a regular file");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return fail_errno("cannot open", path, errno);
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fail_errno("cannot look at", path, errno);
  if (!S_ISREG(st.st_mode)) return fail(path.string() + " is not a regular file");
  auto too_large = [&] { return fail(path.string() + " is larger than " + std::to_string(max_bytes) + " bytes"); };
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();

  // The size is only what it was a moment ago: reading stops at the first byte past the
  // bound, so a file that grew is noticed without reading on.
  std::string content;
  char buffer[4096];
  while (content.size() <= max_bytes) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno("cannot read", path, errno);
    }
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return too_large();
}

Result<std::string> GtkFiles::read(const std::filesystem::path& path, std::size_t max_bytes) const {
  return read_regular_file(path, max_bytes);
}

Result<std::unique_ptr<NewFile>> GtkFiles::create_new(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail_errno("cannot create", path, errno);
  return std::unique_ptr<NewFile>(std::make_unique<PosixNewFile>(std::move(fd), path));
}

Status GtkFiles::write_atomically(const std::filesystem::path& path, const std::string& bytes) {
  if (!path.has_filename()) return fail("no file name in " + path.string());
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  ZELK_TRY(make_private_dirs(dir));

  // Built by appending: GCC 12 misreads `"." + name + suffix` at -O3 as overlapping copies.
  std::string temp_name(".");
  temp_name += path.filename().native();
  temp_name += ".XXXXXX";
  std::string temp = (dir / temp_name).string();
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return fail_errno("cannot create a temporary file in", dir, errno);

  auto discard = [&temp](std::unexpected<Error> error) {
    ::unlink(temp.c_str());
    return error;
  };
  if (auto written = write_all(fd.get(), bytes); !written)
    return discard(fail(written.error().within("cannot write " + temp)));
  if (::fsync(fd.get()) != 0) return discard(fail_errno("cannot flush", temp, errno));
  if (::close(fd.release()) != 0) return discard(fail_errno("cannot close", temp, errno));
  if (::rename(temp.c_str(), path.c_str()) != 0) return discard(fail_errno("cannot replace", path, errno));

  // The rename is durable only once the folder itself is flushed.
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return fail_errno("cannot open", dir, errno);
  if (::fsync(folder.get()) != 0 && errno != EINVAL) return fail_errno("cannot flush", dir, errno);
  return ok();
}

}  // namespace zelk::platform::gtk
