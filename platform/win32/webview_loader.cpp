// Loading WebView2Loader.dll by its full path and reading the runtime through it.
#include "platform/win32/webview_loader.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/win32/error_text.h"
#include "platform/win32/text.h"

namespace zelk::platform::win32 {

namespace {

constexpr const wchar_t* kLoaderName = L"WebView2Loader.dll";

std::filesystem::path executable_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string hresult_text(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  // The system's own words, without error_text's "error N: " prefix.
  std::string text = error_text(static_cast<unsigned long>(result));
  const auto colon = text.find(": ");
  return colon == std::string::npos ? std::string(code) : std::string(code) + " " + text.substr(colon + 2);
}

Result<WebviewLoader*> WebviewLoader::get() {
  static std::once_flag once;
  static Result<WebviewLoader*> loaded = fail("not loaded");
  std::call_once(once, [] {
    const auto path = executable_folder() / kLoaderName;
    // Its own dependencies from the system folder only.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
      loaded = fail("the WebView2 loader " + narrow(path.wstring()) + " could not be loaded: " +
                    error_text(GetLastError()));
      return;
    }
    static WebviewLoader loader;
    loader.version_ = reinterpret_cast<VersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
    loader.create_ = reinterpret_cast<CreateFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    if (loader.version_ == nullptr || loader.create_ == nullptr) {
      loaded = fail("the WebView2 loader " + narrow(path.wstring()) + " lacks its functions");
      return;
    }
    loaded = &loader;
  });
  return loaded;
}

Result<std::string> WebviewLoader::browser_version() const {
  LPWSTR text = nullptr;
  const HRESULT result = version_(nullptr, &text);
  if (FAILED(result) || text == nullptr) {
    if (text != nullptr) CoTaskMemFree(text);
    return fail(ErrorKind::MissingRuntime, "no WebView2 runtime is installed (" +
                (FAILED(result) ? hresult_text(result) : hresult_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))) + ")");
  }
  std::string version = narrow(text);
  CoTaskMemFree(text);
  return version;
}

HRESULT WebviewLoader::create_environment(const wchar_t* user_data_folder, ICoreWebView2EnvironmentOptions* options,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const {
  return create_(nullptr, user_data_folder, options, done);
}

}  // namespace zelk::platform::win32
