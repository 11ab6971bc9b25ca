// A string the WebView2 runtime allocated and the caller frees with CoTaskMemFree.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <string>

#include "platform/win32/text.h"

namespace zelk::platform::win32 {

struct CoText {
  LPWSTR text = nullptr;
  CoText() = default;
  CoText(const CoText&) = delete;
  CoText& operator=(const CoText&) = delete;
  ~CoText() {
    if (text != nullptr) CoTaskMemFree(text);
  }
  std::string utf8() const { return text != nullptr ? narrow(text) : std::string(); }
};

}  // namespace zelk::platform::win32
