// One running copy per user on Windows: the named mutex "{id}-sim" marks the first copy, whose
// invisible window (class "{id}-sic", title "{id}-siw") takes a later copy's message as a
// data-copy message; the core reads its kind and bytes.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/single_instance.h"
#include "platform/win32/handle.h"

namespace zelk::platform::win32 {

class Win32SingleInstance : public SingleInstance {
 public:
  explicit Win32SingleInstance(std::string app_id);
  ~Win32SingleInstance() override;
  Win32SingleInstance(const Win32SingleInstance&) = delete;
  Win32SingleInstance& operator=(const Win32SingleInstance&) = delete;

  Result<InstanceRole> acquire(const std::string& message, const HandoverPolicy& policy,
                               IncomingMessageHandler on_message) override;
  void release() override;

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void hand_over(const std::string& message, const HandoverPolicy& policy) const;

  std::wstring mutex_name_;
  std::wstring class_name_;
  std::wstring title_;
  UniqueHandle mutex_;
  HWND window_ = nullptr;
  bool class_registered_ = false;
  IncomingMessageHandler on_message_;
};

}  // namespace zelk::platform::win32
