// What the shell reads from an executable to show it: the sizes in its icon group 32512 and
// whether each picture is stored as PNG, and its version information (the fixed versions and
// the strings of its first translation). For the tests and the helper that prints it.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/win32/text.h"

namespace zelk::tests::win32 {

struct IconPicture {
  int size = 0;  // pixels (the group stores 256 as 0)
  bool png = false;
};

struct ProgramIdentity {
  std::vector<IconPicture> icons;
  std::string file_version;     // the fixed file version, "a.b.c.d"
  std::string product_version;  // the fixed product version
  std::string translation;      // the string block's name, "041204b0"
  std::map<std::string, std::string> strings;
};

inline std::string dotted(DWORD high, DWORD low) {
  char text[64];
  std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(high)),
                static_cast<unsigned long>(LOWORD(high)), static_cast<unsigned long>(HIWORD(low)),
                static_cast<unsigned long>(LOWORD(low)));
  return text;
}

inline platform::Result<std::vector<IconPicture>> read_icon_group(const std::filesystem::path& exe) {
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return platform::fail("cannot open " + platform::win32::text_from_path(exe));
  std::vector<IconPicture> pictures;
  auto resource = [module](LPCWSTR name, LPCWSTR type) -> std::string {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    return bytes != nullptr ? std::string(static_cast<const char*>(bytes), SizeofResource(module, found)) : std::string();
  };
  // GRPICONDIR: reserved, type, count; then 14-byte entries: width, height, colours, reserved,
  // planes, bits, bytes, the RT_ICON's number.
  const std::string group = resource(MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
  bool whole = group.size() >= 6;
  const std::size_t count = whole ? static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8 : 0;
  whole = whole && group.size() >= 6 + 14 * count;
  for (std::size_t i = 0; whole && i < count; ++i) {
    const char* entry = group.data() + 6 + 14 * i;
    WORD id;
    std::memcpy(&id, entry + 12, sizeof id);
    const std::string picture = resource(MAKEINTRESOURCEW(id), RT_ICON);
    if (picture.empty()) {
      whole = false;
      break;
    }
    const int width = static_cast<unsigned char>(entry[0]);
    pictures.push_back({.size = width == 0 ? 256 : width, .png = picture.starts_with("\x89PNG")});
  }
  FreeLibrary(module);
  if (!whole) return platform::fail("no complete icon group 32512 in " + platform::win32::text_from_path(exe));
  return pictures;
}

inline platform::Result<ProgramIdentity> read_program_identity(const std::filesystem::path& exe) {
  ProgramIdentity identity;
  ZELK_TRY_ASSIGN(identity.icons, read_icon_group(exe));
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  if (size == 0) return platform::fail("no version information in " + platform::win32::text_from_path(exe));
  std::vector<char> block(size);
  if (!GetFileVersionInfoW(exe.c_str(), 0, size, block.data()))
    return platform::fail("the version information of " + platform::win32::text_from_path(exe) + " cannot be read");
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    identity.file_version = dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    identity.product_version = dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  }
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4)
    return platform::fail("no translation in the version information of " + platform::win32::text_from_path(exe));
  const auto* translation = static_cast<const WORD*>(value);
  char name[16];
  std::snprintf(name, sizeof name, "%04x%04x", translation[0], translation[1]);
  identity.translation = name;
  for (const char* key : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                          "OriginalFilename", "ProductName", "ProductVersion"}) {
    const std::wstring path = L"\\StringFileInfo\\" + platform::win32::widen(name) + L"\\" + platform::win32::widen(key);
    if (VerQueryValueW(block.data(), path.c_str(), &value, &length) && length > 0)
      identity.strings[key] = platform::win32::narrow(static_cast<const wchar_t*>(value));
  }
  return identity;
}

}  // namespace zelk::tests::win32
