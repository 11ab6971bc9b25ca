// Update packages: the kind by the first bytes, the safe ZIP extraction and the installer a
// ZIP package carries.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"

namespace zelk::updater {

enum class PackageKind { Zip, SetupProgram, InstallerDatabase };

// ZIP: 50 4B 03 04, 50 4B 05 06, 50 4B 07 08 or 50 4B 30 30 50 4B 03 04; setup program: "MZ";
// Windows Installer database: D0 CF 11 E0 A1 B1 1A E1. Anything else fails.
platform::Result<PackageKind> detect_package_kind(std::string_view bytes);

// Whether a ZIP entry name stays inside the folder it is extracted to: relative, no ".." or
// "." component, no empty component (a trailing "/" marks a folder), no backslash, colon or NUL.
bool is_safe_entry_name(std::string_view name);

// The first bytes of a file (at most `count`), to tell its kind.
platform::Result<std::string> read_head(const std::filesystem::path& file, std::size_t count);

// Extracts the archive file into `dir` (an existing, empty folder); each file is created anew
// through `files` (never replacing what is there). Refuses the whole archive when an entry
// would leave the folder, is a link or special file, or names a file twice. Modes do not depend
// on the umask: every folder is 0755, a file 0755 when the archive marks it executable, else
// 0644; a mode that cannot be set fails the extraction.
platform::Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& dir,
                             platform::Files& files);

// Creates `dir` (whose parent exists) with mode 0755.
platform::Status make_program_dir(const std::filesystem::path& dir);

// The first regular file, by name, directly in `dir` whose extension is "exe" or "msi" in
// lower case.
platform::Result<std::filesystem::path> first_installer(const std::filesystem::path& dir);

}  // namespace zelk::updater
