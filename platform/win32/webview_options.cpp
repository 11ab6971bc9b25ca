// The environment options and scheme registration objects. The runtime reads them while the
// environment is made, perhaps from a thread of its own: each object guards its values with one
// mutex and counts its references atomically. What a getter hands out is the caller's, in
// memory from CoTaskMemAlloc, as the interfaces say.
#include "platform/win32/webview_options.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/com_callback.h"

namespace zelk::platform::win32 {

namespace {

// A copy of `text` for the caller to free with CoTaskMemFree.
HRESULT co_copy(const std::optional<std::wstring>& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!text) return S_OK;
  const std::size_t bytes = (text->size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, text->c_str(), bytes);
  *out = copy;
  return S_OK;
}

std::optional<std::wstring> text_of(LPCWSTR value) {
  if (value == nullptr) return std::nullopt;
  return std::wstring(value);
}

HRESULT put_bool(BOOL* out, BOOL value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

class CustomSchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration,
                                                    &IID_ICoreWebView2CustomSchemeRegistration> {
 public:
  explicit CustomSchemeRegistration(std::wstring scheme) : scheme_(std::move(scheme)) {}

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return co_copy(scheme_, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    std::lock_guard lock(mutex_);
    return put_bool(secure, treat_as_secure_);
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    std::lock_guard lock(mutex_);
    treat_as_secure_ = value ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
    std::lock_guard lock(mutex_);
    return put_bool(has, has_authority_);
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    std::lock_guard lock(mutex_);
    has_authority_ = value ? TRUE : FALSE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (count == nullptr || origins == nullptr) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    std::lock_guard lock(mutex_);
    if (allowed_origins_.empty()) return S_OK;
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(allowed_origins_.size() * sizeof(LPWSTR)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < allowed_origins_.size(); ++i) {
      if (const HRESULT copied = co_copy(allowed_origins_[i], &list[i]); FAILED(copied)) {
        for (std::size_t j = 0; j < i; ++j) CoTaskMemFree(list[j]);
        CoTaskMemFree(list);
        return copied;
      }
    }
    *count = static_cast<UINT32>(allowed_origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    if (count > 0 && origins == nullptr) return E_INVALIDARG;
    std::vector<std::wstring> list;
    try {
      for (UINT32 i = 0; i < count; ++i) {
        if (origins[i] == nullptr) return E_INVALIDARG;
        list.emplace_back(origins[i]);
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    std::lock_guard lock(mutex_);
    allowed_origins_ = std::move(list);
    return S_OK;
  }

 private:
  ~CustomSchemeRegistration() override = default;

  const std::optional<std::wstring> scheme_;  // never changes: read without the lock
  std::mutex mutex_;
  BOOL treat_as_secure_ = FALSE;
  BOOL has_authority_ = FALSE;
  std::vector<std::wstring> allowed_origins_;
};

// One object of two interfaces; IUnknown is always the first interface's, so that both
// answer the same identity.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions4 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // ICoreWebView2EnvironmentOptions
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    std::lock_guard lock(mutex_);
    return co_copy(browser_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return set(browser_arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    std::lock_guard lock(mutex_);
    return co_copy(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return set(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    std::lock_guard lock(mutex_);
    return co_copy(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return set(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    std::lock_guard lock(mutex_);
    return put_bool(allow, single_sign_on_);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    std::lock_guard lock(mutex_);
    single_sign_on_ = allow ? TRUE : FALSE;
    return S_OK;
  }

  // ICoreWebView2EnvironmentOptions4: the array and each reference in it are the caller's.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** registrations) override {
    if (count == nullptr || registrations == nullptr) return E_POINTER;
    *count = 0;
    *registrations = nullptr;
    std::lock_guard lock(mutex_);
    if (schemes_.empty()) return S_OK;
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (list == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      list[i] = schemes_[i].get();
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count,
                                                         ICoreWebView2CustomSchemeRegistration** registrations) override {
    if (count > 0 && registrations == nullptr) return E_INVALIDARG;
    std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> list;
    try {
      for (UINT32 i = 0; i < count; ++i) {
        if (registrations[i] == nullptr) return E_INVALIDARG;
        registrations[i]->AddRef();
        list.push_back(ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(registrations[i]));
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    std::lock_guard lock(mutex_);
    schemes_.swap(list);  // the old ones are released with `list`, after the lock
    return S_OK;
  }

 private:
  ~EnvironmentOptions() = default;

  HRESULT set(std::optional<std::wstring>& field, LPCWSTR value) {
    try {
      auto text = text_of(value);
      std::lock_guard lock(mutex_);
      field = std::move(text);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  std::atomic<ULONG> references_{1};
  std::mutex mutex_;
  std::optional<std::wstring> browser_arguments_;
  std::optional<std::wstring> language_;
  std::optional<std::wstring> target_version_{CORE_WEBVIEW_TARGET_PRODUCT_VERSION};
  BOOL single_sign_on_ = FALSE;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions());
}

ComPtr<ICoreWebView2CustomSchemeRegistration> make_custom_scheme_registration(std::wstring_view scheme) {
  return ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(new CustomSchemeRegistration(std::wstring(scheme)));
}

ComPtr<ICoreWebView2EnvironmentOptions> webview_environment_options(std::wstring_view embedded_scheme) {
  auto options = make_environment_options();
  if (embedded_scheme.empty()) return options;
  auto registration = make_custom_scheme_registration(embedded_scheme);
  registration->put_TreatAsSecure(TRUE);
  registration->put_HasAuthorityComponent(TRUE);
  auto schemes = options.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
  ICoreWebView2CustomSchemeRegistration* list[] = {registration.get()};
  schemes->SetCustomSchemeRegistrations(1, list);
  return options;
}

}  // namespace zelk::platform::win32
