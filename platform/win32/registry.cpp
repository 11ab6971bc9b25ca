// Registry reads, writes and removals with the 64-bit view, as RegGetValueW and RegSetValueExW
// give them.
#include "platform/win32/registry.h"

#include <windows.h>

#include "platform/win32/error_text.h"
#include "platform/win32/handle.h"
#include "platform/win32/text.h"

namespace zelk::platform::win32 {

namespace {

HKEY root_of(Hive hive) { return hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

RegistryError error_of(LSTATUS status) {
  RegistryError error;
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) error.kind = RegistryError::Kind::NotFound;
  else if (status == ERROR_ACCESS_DENIED) error.kind = RegistryError::Kind::AccessDenied;
  error.message = error_text(static_cast<unsigned long>(status));
  return error;
}

DWORD type_code(RegistryType type) {
  switch (type) {
    case RegistryType::String: return REG_SZ;
    case RegistryType::ExpandString: return REG_EXPAND_SZ;
    case RegistryType::Binary: return REG_BINARY;
    case RegistryType::Number: return REG_DWORD;
    case RegistryType::Other: break;
  }
  return REG_NONE;
}

RegistryType type_of(DWORD code) {
  switch (code) {
    case REG_SZ: return RegistryType::String;
    case REG_EXPAND_SZ: return RegistryType::ExpandString;
    case REG_BINARY: return RegistryType::Binary;
    case REG_DWORD: return RegistryType::Number;
    default: return RegistryType::Other;
  }
}

}  // namespace

RegistryResult<RegistryValue> Win32Registry::read(Hive hive, std::string_view key, std::string_view name) {
  const std::wstring wkey = widen(key);
  const std::wstring wname = widen(name);
  HKEY opened = nullptr;
  if (LSTATUS status = RegOpenKeyExW(root_of(hive), wkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened);
      status != ERROR_SUCCESS)
    return std::unexpected(error_of(status));
  UniqueKey owner(opened);
  for (;;) {
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(opened, wname.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return std::unexpected(error_of(status));
    RegistryValue value{type_of(type), std::vector<std::uint8_t>(size)};
    status = RegQueryValueExW(opened, wname.c_str(), nullptr, &type, value.data.data(), &size);
    if (status == ERROR_MORE_DATA) continue;  // it grew in between
    if (status != ERROR_SUCCESS) return std::unexpected(error_of(status));
    value.data.resize(size);
    value.type = type_of(type);
    return value;
  }
}

RegistryResult<void> Win32Registry::write(Hive hive, std::string_view key, std::string_view name,
                                          const RegistryValue& value, bool create_key) {
  const std::wstring wkey = widen(key);
  const std::wstring wname = widen(name);
  HKEY opened = nullptr;
  const REGSAM access = KEY_SET_VALUE | KEY_WOW64_64KEY;
  LSTATUS status = create_key ? RegCreateKeyExW(root_of(hive), wkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                access, nullptr, &opened, nullptr)
                              : RegOpenKeyExW(root_of(hive), wkey.c_str(), 0, access, &opened);
  if (status != ERROR_SUCCESS) return std::unexpected(error_of(status));
  UniqueKey owner(opened);
  status = RegSetValueExW(opened, wname.c_str(), 0, type_code(value.type), value.data.data(),
                          static_cast<DWORD>(value.data.size()));
  if (status != ERROR_SUCCESS) return std::unexpected(error_of(status));
  return {};
}

RegistryResult<void> Win32Registry::remove(Hive hive, std::string_view key, std::string_view name) {
  const std::wstring wkey = widen(key);
  const std::wstring wname = widen(name);
  HKEY opened = nullptr;
  if (LSTATUS status = RegOpenKeyExW(root_of(hive), wkey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &opened);
      status != ERROR_SUCCESS)
    return std::unexpected(error_of(status));
  UniqueKey owner(opened);
  if (LSTATUS status = RegDeleteValueW(opened, wname.c_str()); status != ERROR_SUCCESS)
    return std::unexpected(error_of(status));
  return {};
}

}  // namespace zelk::platform::win32
