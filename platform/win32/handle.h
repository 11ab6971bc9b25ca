// Owners of Win32 handles: a HANDLE closed with CloseHandle, an HKEY with RegCloseKey.
#pragma once

#include <windows.h>

#include <memory>

namespace zelk::platform::win32 {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// A HANDLE from a call that answers INVALID_HANDLE_VALUE on failure, as nothing.
inline UniqueHandle own_file(HANDLE handle) {
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

}  // namespace zelk::platform::win32
