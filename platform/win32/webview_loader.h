// The WebView2 loader (WebView2Loader.dll beside the executable), loaded when the window is
// first made: the runtime's version and the creation of its environment. A missing loader or
// runtime is an error to report, not a crash at start.
#pragma once

#include <windows.h>

#include "platform/result.h"
#include "platform/win32/webview2_sdk.h"

namespace zelk::platform::win32 {

class WebviewLoader {
 public:
  // Loads the DLL from the program's own folder (never from the search path).
  static Result<WebviewLoader*> get();

  // The installed runtime's version text ("131.0.2903.70"), or the runtime's error.
  Result<std::string> browser_version() const;
  // Starts making the environment; `done` is called on this thread's message loop.
  HRESULT create_environment(const wchar_t* user_data_folder, ICoreWebView2EnvironmentOptions* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

 private:
  using VersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  using CreateFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  VersionFunction version_ = nullptr;
  CreateFunction create_ = nullptr;
};

// "0x80070002 (the system's text)" for an HRESULT.
std::string hresult_text(HRESULT result);

}  // namespace zelk::platform::win32
