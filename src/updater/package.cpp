// Package kinds and ZIP extraction with libzip.
#include "src/updater/package.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "src/base/utf8_path.h"

namespace zelk::updater {

namespace {

namespace fs = std::filesystem;

using ArchivePtr = std::unique_ptr<zip_t, decltype(&zip_discard)>;
using EntryPtr = std::unique_ptr<zip_file_t, decltype(&zip_fclose)>;

bool starts_with_bytes(std::string_view bytes, std::initializer_list<unsigned char> magic) {
  if (bytes.size() < magic.size()) return false;
  std::size_t i = 0;
  for (unsigned char b : magic)
    if (static_cast<unsigned char>(bytes[i++]) != b) return false;
  return true;
}

std::string zip_error_text(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text != nullptr ? text : "unknown error";
}

// The Unix file type and permission bits recorded for an entry, when it was made on Unix.
std::optional<zip_uint32_t> unix_mode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return std::nullopt;
  if (system != ZIP_OPSYS_UNIX) return std::nullopt;
  return attributes >> 16;
}

constexpr zip_uint32_t kTypeMask = 0170000;
constexpr zip_uint32_t kRegular = 0100000;
constexpr zip_uint32_t kDirectory = 0040000;

constexpr fs::perms kFolderPerms = fs::perms(0755);
constexpr fs::perms kExecutablePerms = fs::perms(0755);
constexpr fs::perms kFilePerms = fs::perms(0644);

}  // namespace

platform::Result<PackageKind> detect_package_kind(std::string_view bytes) {
  if (starts_with_bytes(bytes, {0x50, 0x4B, 0x03, 0x04}) || starts_with_bytes(bytes, {0x50, 0x4B, 0x05, 0x06}) ||
      starts_with_bytes(bytes, {0x50, 0x4B, 0x07, 0x08}) ||
      starts_with_bytes(bytes, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}))
    return PackageKind::Zip;
  if (starts_with_bytes(bytes, {0x4D, 0x5A})) return PackageKind::SetupProgram;
  if (starts_with_bytes(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return PackageKind::InstallerDatabase;
  return platform::fail("the package is of no known kind");
}

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  if (name.back() == '/') name.remove_suffix(1);
  if (name.empty()) return false;
  while (true) {
    const auto slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

platform::Result<std::string> read_head(const fs::path& file, std::size_t count) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return platform::fail("cannot read " + utf8_from_path(file));
  std::string head(count, '\0');
  in.read(head.data(), static_cast<std::streamsize>(count));
  if (in.bad()) return platform::fail("cannot read " + utf8_from_path(file));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

platform::Status make_program_dir(const fs::path& dir) {
  std::error_code ec;
  if (!fs::create_directory(dir, ec) || ec)
    return platform::fail("cannot create " + utf8_from_path(dir) + (ec ? ": " + ec.message() : ": it is there already"));
  // create_directory applies the umask.
  fs::permissions(dir, kFolderPerms, fs::perm_options::replace, ec);
  if (ec) return platform::fail("cannot set the mode of " + utf8_from_path(dir) + ": " + ec.message());
  return platform::ok();
}

platform::Status extract_zip(const fs::path& archive_file, const fs::path& dir, platform::Files& files) {
  int code = 0;
  ArchivePtr archive(zip_open(utf8_from_path(archive_file).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code), zip_discard);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    auto message = zip_error_text(&error);
    zip_error_fini(&error);
    return platform::fail("the package is not a readable ZIP archive: " + message);
  }

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return platform::fail("the package's entries cannot be listed");

  // Every name is checked before anything is written.
  struct Entry {
    zip_uint64_t index;
    std::string name;
    bool directory;
    bool executable;
  };
  std::vector<Entry> entries;
  std::set<std::string> seen;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return platform::fail("a package entry has no name");
    std::string name = raw;
    if (!is_safe_entry_name(name)) return platform::fail("the package entry \"" + name + "\" leaves its folder");
    bool directory = name.back() == '/';
    bool executable = false;
    if (auto mode = unix_mode(archive.get(), i)) {
      const zip_uint32_t type = *mode & kTypeMask;
      if (type == kDirectory) {
        directory = true;
      } else if (type != kRegular && type != 0) {
        return platform::fail("the package entry \"" + name + "\" is a link or special file");
      }
      if (directory != (name.back() == '/') && type != 0)
        return platform::fail("the package entry \"" + name + "\" is inconsistent");
      executable = (*mode & 0111) != 0;
    }
    if (directory && name.back() == '/') name.pop_back();
    if (!seen.insert(name).second) return platform::fail("the package names \"" + name + "\" twice");
    entries.push_back({i, std::move(name), directory, executable});
  }

  // Folders, those the archive lists and those it only implies, each made here with its mode.
  std::set<fs::path> made;
  auto ensure_folder = [&](const fs::path& relative) -> platform::Status {
    fs::path walked;
    for (const auto& part : relative) {
      walked /= part;
      if (made.contains(walked)) continue;
      ZELK_TRY(make_program_dir(dir / walked));
      made.insert(walked);
    }
    return platform::ok();
  };

  std::error_code ec;
  for (const auto& entry : entries) {
    const fs::path relative = path_from_utf8(entry.name);
    if (entry.directory) {
      ZELK_TRY(ensure_folder(relative));
      continue;
    }
    if (relative.has_parent_path())
      ZELK_TRY(ensure_folder(relative.parent_path()));
    const fs::path target = dir / relative;
    // Never replaces what is there (a folder entry of the same name included).
    auto out = files.create_new(target);
    if (!out) return platform::fail(out.error().within("cannot create " + entry.name));
    EntryPtr in(zip_fopen_index(archive.get(), entry.index, 0), zip_fclose);
    if (!in) return platform::fail("cannot read " + entry.name + " in the package");
    std::vector<char> buffer(1 << 16);
    while (true) {
      const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
      if (n < 0) return platform::fail("the package entry " + entry.name + " is damaged");
      if (n == 0) break;
      if (auto written = (*out)->write(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written)
        return written;
    }
    ZELK_TRY((*out)->finish());
    fs::permissions(target, entry.executable ? kExecutablePerms : kFilePerms, fs::perm_options::replace, ec);
    if (ec) return platform::fail("cannot set the mode of " + entry.name + ": " + ec.message());
  }
  return platform::ok();
}

platform::Result<fs::path> first_installer(const fs::path& dir) {
  std::vector<fs::path> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto ext = utf8_from_path(it->path().extension());
    if ((ext == ".exe" || ext == ".msi") && it->is_regular_file(ec)) names.push_back(it->path());
  }
  if (ec) return platform::fail("cannot list " + utf8_from_path(dir) + ": " + ec.message());
  if (names.empty()) return platform::fail("the package holds no installer");
  return *std::min_element(names.begin(), names.end());
}

}  // namespace zelk::updater
