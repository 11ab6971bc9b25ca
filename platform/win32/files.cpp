// Files on Windows: the data folder in %APPDATA%, reads, atomic replacement through a temporary
// file and MoveFileExW, and CREATE_NEW for files that must not replace anything.
#include "platform/win32/files.h"

#include <windows.h>

#include <random>
#include <string>
#include <system_error>

#include "platform/win32/error_text.h"
#include "platform/win32/handle.h"
#include "platform/win32/known_folders.h"
#include "platform/win32/text.h"

namespace zelk::platform::win32 {

namespace {

std::string shown(const std::filesystem::path& path) { return text_from_path(path); }

Status write_all(HANDLE file, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
      return fail("cannot write " + shown(path) + ": " + error_text(GetLastError()));
    bytes.remove_prefix(written);
  }
  return ok();
}

class Win32NewFile final : public NewFile {
 public:
  Win32NewFile(UniqueHandle file, std::filesystem::path path) : file_(std::move(file)), path_(std::move(path)) {}
  Status write(std::string_view bytes) override {
    if (!file_) return fail("cannot write " + shown(path_) + ": it is closed");
    return write_all(file_.get(), bytes, path_);
  }
  Status finish() override {
    if (!file_) return fail("cannot close " + shown(path_) + ": it is closed");
    const bool flushed = FlushFileBuffers(file_.get()) != 0;
    const DWORD error = GetLastError();
    file_.reset();
    if (!flushed) return fail("cannot write " + shown(path_) + ": " + error_text(error));
    return ok();
  }

 private:
  UniqueHandle file_;
  std::filesystem::path path_;
};

// Creates `path` only when nothing is there; a link is not followed (CREATE_NEW fails on any
// existing name, a dangling link included).
Result<UniqueHandle> create_exclusively(const std::filesystem::path& path) {
  UniqueHandle file = own_file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return fail("cannot create " + shown(path) + ": " + error_text(GetLastError()));
  return file;
}

std::wstring random_suffix() {
  static constexpr wchar_t kChars[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kChars)) - 2);
  std::wstring out;
  for (int i = 0; i < 8; ++i) out.push_back(kChars[pick(random)]);
  return out;
}

}  // namespace

Result<std::filesystem::path> Win32Files::app_data_dir() const {
  ZELK_TRY_ASSIGN(auto roaming, roaming_app_data());
  return roaming / path_from_text(app_id_);
}

Result<std::string> Win32Files::read(const std::filesystem::path& path, std::size_t max_bytes) const {
  // Looked at before it is opened, so that a device or a folder is never opened at all; the
  // open handle's own type and size decide.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail("cannot read " + shown(path) + ": " + error_text(GetLastError()));
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return fail(shown(path) + " is not a regular file");
  UniqueHandle file = own_file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail("cannot read " + shown(path) + ": " + error_text(GetLastError()));
  // A pipe or a console behind a link is not a file on a disk.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return fail(shown(path) + " is not a regular file");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info))
    return fail("cannot read " + shown(path) + ": " + error_text(GetLastError()));
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return fail(shown(path) + " is not a regular file");
  auto too_large = [&] { return fail(shown(path) + " is larger than " + std::to_string(max_bytes) + " bytes"); };
  const ULONGLONG size = (static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_bytes) return too_large();

  // Reading stops at the first byte past the bound: a file that grew meanwhile is noticed
  // without reading on.
  std::string content;
  char buffer[4096];
  while (content.size() <= max_bytes) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr))
      return fail("cannot read " + shown(path) + ": " + error_text(GetLastError()));
    if (read == 0) return content;
    content.append(buffer, read);
  }
  return too_large();
}

Status Win32Files::write_atomically(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail("cannot create " + shown(path.parent_path()) + ": " + ec.message());
  // A temporary file beside the target, so that the move stays on one volume and is atomic.
  std::filesystem::path temporary = path;
  temporary += L"." + random_suffix() + L".tmp";
  ZELK_TRY_ASSIGN(auto file, create_exclusively(temporary));
  auto give_up = [&](Error why) -> Status {
    file.reset();
    DeleteFileW(temporary.c_str());
    return fail(std::move(why));
  };
  if (auto written = write_all(file.get(), bytes, temporary); !written) return give_up(written.error());
  if (!FlushFileBuffers(file.get())) return give_up("cannot write " + shown(temporary) + ": " + error_text(GetLastError()));
  file.reset();
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return fail("cannot replace " + shown(path) + ": " + error_text(error));
  }
  return ok();
}

Result<std::unique_ptr<NewFile>> Win32Files::create_new(const std::filesystem::path& path) {
  ZELK_TRY_ASSIGN(auto file, create_exclusively(path));
  return std::unique_ptr<NewFile>(std::make_unique<Win32NewFile>(std::move(file), path));
}

}  // namespace zelk::platform::win32
