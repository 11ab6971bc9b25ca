// The WebView2 environment options as the runtime reads them: the interfaces each object
// answers for (one identity), its references, the values read back, and the strings and arrays
// handed out in the caller's CoTaskMemAlloc memory. Under Wine no runtime reads them; these
// calls are what one would make.
#include "platform/win32/webview_options.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/win32/text.h"
#include "platform/win32/webview_loader.h"

namespace zelk::platform::win32 {
namespace {

// True when the task allocator made `memory` (what CoTaskMemFree may free).
bool from_task_allocator(void* memory) {
  IMalloc* allocator = nullptr;
  if (FAILED(CoGetMalloc(1, &allocator)) || allocator == nullptr) return false;
  const int made = allocator->DidAlloc(memory);
  allocator->Release();
  return made == 1;
}

// A string the object handed out, checked to be the caller's, freed after reading.
struct Taken {
  HRESULT result = E_FAIL;
  bool present = false;
  std::wstring text;
};
template <typename Getter>
Taken take(Getter get) {
  LPWSTR value = reinterpret_cast<LPWSTR>(1);  // the getter must write even "nothing"
  Taken taken;
  taken.result = get(&value);
  if (value == reinterpret_cast<LPWSTR>(1)) {
    ADD_FAILURE() << "the out parameter was left as it was";
    return taken;
  }
  if (value != nullptr) {
    EXPECT_TRUE(from_task_allocator(value)) << "not CoTaskMemAlloc memory";
    taken.present = true;
    taken.text = value;
    CoTaskMemFree(value);
  }
  return taken;
}

// The reference count, read by taking one more and giving it back.
template <typename T>
ULONG references(T* object) {
  object->AddRef();
  return object->Release();
}

TEST(WebviewOptions, OneObjectAnswersForBothInterfacesAndNoOther) {
  auto options = make_environment_options();
  ASSERT_TRUE(options);
  EXPECT_EQ(references(options.get()), 1u);

  auto four = options.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
  ASSERT_TRUE(four);
  EXPECT_EQ(references(options.get()), 2u);  // one count for the object, whichever interface
  auto back = four.query<ICoreWebView2EnvironmentOptions>(IID_ICoreWebView2EnvironmentOptions);
  EXPECT_EQ(back.get(), options.get());

  // IUnknown is the same pointer from every interface: COM's test of identity.
  auto unknown = options.query<IUnknown>(IID_IUnknown);
  auto unknown_from_four = four.query<IUnknown>(IID_IUnknown);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown.get(), unknown_from_four.get());
  EXPECT_EQ(references(options.get()), 5u);

  for (const IID* other : {&IID_ICoreWebView2EnvironmentOptions2, &IID_ICoreWebView2EnvironmentOptions3,
                           &IID_ICoreWebView2EnvironmentOptions5, &IID_ICoreWebView2EnvironmentOptions8,
                           &IID_ICoreWebView2CustomSchemeRegistration, &IID_IDispatch}) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(options->QueryInterface(*other, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_EQ(options->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(references(options.get()), 5u);
  back = {};
  unknown = {};
  unknown_from_four = {};
  four = {};
  EXPECT_EQ(references(options.get()), 1u);
}

TEST(WebviewOptions, StartAsTheSdksAndReadBackWhatIsSet) {
  // The check of the memory tells the task allocator's from other memory.
  std::vector<wchar_t> not_the_callers(64);
  ASSERT_FALSE(from_task_allocator(not_the_callers.data()));

  auto options = make_environment_options();
  auto* o = options.get();

  // The SDK's target version, a runtime version of four numbers.
  const auto target = take([&](LPWSTR* v) { return o->get_TargetCompatibleBrowserVersion(v); });
  EXPECT_EQ(target.result, S_OK);
  ASSERT_TRUE(target.present);
  EXPECT_EQ(target.text, CORE_WEBVIEW_TARGET_PRODUCT_VERSION);
  EXPECT_TRUE(std::regex_match(narrow(target.text), std::regex(R"(\d+\.0\.\d+\.\d+)"))) << narrow(target.text);

  struct Text {
    const char* name;
    HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*);
    HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*put)(LPCWSTR);
    bool starts_set;
  };
  const Text texts[] = {
      {"browser arguments", &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments,
       &ICoreWebView2EnvironmentOptions::put_AdditionalBrowserArguments, false},
      {"language", &ICoreWebView2EnvironmentOptions::get_Language, &ICoreWebView2EnvironmentOptions::put_Language, false},
      {"target version", &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion,
       &ICoreWebView2EnvironmentOptions::put_TargetCompatibleBrowserVersion, true},
  };
  for (const auto& t : texts) {
    auto get = [&](LPWSTR* v) { return (o->*t.get)(v); };
    EXPECT_EQ(take(get).present, t.starts_set) << t.name;
    const std::wstring value = L"값 --flag=\"one two\"";
    EXPECT_EQ((o->*t.put)(value.c_str()), S_OK) << t.name;
    const auto first = take(get);
    EXPECT_EQ(first.result, S_OK) << t.name;
    EXPECT_EQ(first.text, value) << t.name;
    EXPECT_EQ(take(get).text, value) << t.name;  // each read is a copy of its own
    EXPECT_EQ((o->*t.put)(L""), S_OK);
    const auto empty = take(get);
    EXPECT_TRUE(empty.present) << t.name;
    EXPECT_EQ(empty.text, L"") << t.name;
    EXPECT_EQ((o->*t.put)(nullptr), S_OK);
    EXPECT_FALSE(take(get).present) << t.name;
    EXPECT_EQ((o->*t.get)(nullptr), E_POINTER) << t.name;
  }

  BOOL allow = TRUE;
  EXPECT_EQ(o->get_AllowSingleSignOnUsingOSPrimaryAccount(&allow), S_OK);
  EXPECT_EQ(allow, FALSE);
  EXPECT_EQ(o->put_AllowSingleSignOnUsingOSPrimaryAccount(TRUE), S_OK);
  EXPECT_EQ(o->get_AllowSingleSignOnUsingOSPrimaryAccount(&allow), S_OK);
  EXPECT_EQ(allow, TRUE);
  EXPECT_EQ(o->get_AllowSingleSignOnUsingOSPrimaryAccount(nullptr), E_POINTER);
}

// The registrations as the runtime takes them: an array of the caller's, each entry a
// reference of the caller's, in the order they were set.
std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> registrations_of(ICoreWebView2EnvironmentOptions4* options) {
  UINT32 count = 99;
  ICoreWebView2CustomSchemeRegistration** list = reinterpret_cast<ICoreWebView2CustomSchemeRegistration**>(1);
  EXPECT_EQ(options->GetCustomSchemeRegistrations(&count, &list), S_OK);
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> out;
  if (count == 0) {
    EXPECT_EQ(list, nullptr);
    return out;
  }
  EXPECT_TRUE(from_task_allocator(list));
  for (UINT32 i = 0; i < count; ++i) out.push_back(ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(list[i]));
  CoTaskMemFree(list);
  return out;
}

std::wstring scheme_of(ICoreWebView2CustomSchemeRegistration* registration) {
  return take([&](LPWSTR* v) { return registration->get_SchemeName(v); }).text;
}

TEST(WebviewOptions, TheProgramsSchemeIsRegisteredSecureWithAHostAndNoOtherOrigin) {
  auto options = webview_environment_options(L"zelk");
  auto four = options.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
  ASSERT_TRUE(four);
  auto list = registrations_of(four.get());
  ASSERT_EQ(list.size(), 1u);
  auto* zelk = list[0].get();
  // Held by the options and by the copy handed out.
  EXPECT_EQ(references(zelk), 2u);
  EXPECT_EQ(scheme_of(zelk), L"zelk");
  BOOL secure = FALSE, authority = FALSE;
  EXPECT_EQ(zelk->get_TreatAsSecure(&secure), S_OK);
  EXPECT_EQ(zelk->get_HasAuthorityComponent(&authority), S_OK);
  EXPECT_EQ(secure, TRUE);
  EXPECT_EQ(authority, TRUE);
  UINT32 count = 99;
  LPWSTR* origins = reinterpret_cast<LPWSTR*>(1);
  EXPECT_EQ(zelk->GetAllowedOrigins(&count, &origins), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(origins, nullptr);

  // Everything else as the runtime would have it without options.
  EXPECT_FALSE(take([&](LPWSTR* v) { return options->get_Language(v); }).present);
  EXPECT_FALSE(take([&](LPWSTR* v) { return options->get_AdditionalBrowserArguments(v); }).present);

  // The options let go of their registrations when they go.
  options = {};
  four = {};
  EXPECT_EQ(references(zelk), 1u);

  // Without a scheme, nothing is registered.
  auto plain = webview_environment_options(L"");
  EXPECT_TRUE(registrations_of(plain.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4).get())
                  .empty());
}

TEST(WebviewOptions, RegistrationsAreReplacedWholeAndABadListChangesNothing) {
  auto options = make_environment_options();
  auto four = options.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
  auto* o = four.get();
  EXPECT_TRUE(registrations_of(o).empty());

  auto first = make_custom_scheme_registration(L"first");
  auto second = make_custom_scheme_registration(L"second");
  ICoreWebView2CustomSchemeRegistration* both[] = {first.get(), second.get()};
  ASSERT_EQ(o->SetCustomSchemeRegistrations(2, both), S_OK);
  EXPECT_EQ(references(first.get()), 2u);
  {
    auto list = registrations_of(o);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].get(), first.get());
    EXPECT_EQ(scheme_of(list[1].get()), L"second");
  }
  EXPECT_EQ(references(first.get()), 2u);  // the array's references were the caller's to give back

  ICoreWebView2CustomSchemeRegistration* with_hole[] = {first.get(), nullptr};
  EXPECT_EQ(o->SetCustomSchemeRegistrations(2, with_hole), E_INVALIDARG);
  EXPECT_EQ(o->SetCustomSchemeRegistrations(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(registrations_of(o).size(), 2u);
  EXPECT_EQ(references(first.get()), 2u);

  ICoreWebView2CustomSchemeRegistration* one[] = {second.get()};
  ASSERT_EQ(o->SetCustomSchemeRegistrations(1, one), S_OK);
  EXPECT_EQ(references(first.get()), 1u);
  EXPECT_EQ(references(second.get()), 2u);
  ASSERT_EQ(o->SetCustomSchemeRegistrations(0, nullptr), S_OK);
  EXPECT_TRUE(registrations_of(o).empty());
  EXPECT_EQ(references(second.get()), 1u);

  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** list = nullptr;
  EXPECT_EQ(o->GetCustomSchemeRegistrations(nullptr, &list), E_POINTER);
  EXPECT_EQ(o->GetCustomSchemeRegistrations(&count, nullptr), E_POINTER);
}

TEST(WebviewOptions, ASchemeRegistrationKeepsItsValues) {
  auto registration = make_custom_scheme_registration(L"zelk");
  auto* r = registration.get();

  auto unknown = registration.query<IUnknown>(IID_IUnknown);
  EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(r));
  EXPECT_EQ(references(r), 2u);
  unknown = {};
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(r->QueryInterface(IID_ICoreWebView2EnvironmentOptions, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(references(r), 1u);

  BOOL secure = TRUE, authority = TRUE;
  EXPECT_EQ(r->get_TreatAsSecure(&secure), S_OK);
  EXPECT_EQ(r->get_HasAuthorityComponent(&authority), S_OK);
  EXPECT_EQ(secure, FALSE);
  EXPECT_EQ(authority, FALSE);
  EXPECT_EQ(r->put_TreatAsSecure(TRUE), S_OK);
  EXPECT_EQ(r->put_HasAuthorityComponent(TRUE), S_OK);
  EXPECT_EQ(r->get_TreatAsSecure(&secure), S_OK);
  EXPECT_EQ(r->get_HasAuthorityComponent(&authority), S_OK);
  EXPECT_EQ(secure, TRUE);
  EXPECT_EQ(authority, TRUE);
  EXPECT_EQ(r->get_TreatAsSecure(nullptr), E_POINTER);
  EXPECT_EQ(r->get_SchemeName(nullptr), E_POINTER);

  LPCWSTR origins[] = {L"https://app.zelk.kr", L"https://api.zelk.kr"};
  ASSERT_EQ(r->SetAllowedOrigins(2, origins), S_OK);
  UINT32 count = 0;
  LPWSTR* list = nullptr;
  ASSERT_EQ(r->GetAllowedOrigins(&count, &list), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_TRUE(from_task_allocator(list));
  for (UINT32 i = 0; i < count; ++i) {
    EXPECT_TRUE(from_task_allocator(list[i]));
    EXPECT_STREQ(list[i], origins[i]);
    CoTaskMemFree(list[i]);
  }
  CoTaskMemFree(list);

  LPCWSTR with_hole[] = {L"https://app.zelk.kr", nullptr};
  EXPECT_EQ(r->SetAllowedOrigins(2, with_hole), E_INVALIDARG);
  ASSERT_EQ(r->GetAllowedOrigins(&count, &list), S_OK);
  EXPECT_EQ(count, 2u);  // unchanged
  for (UINT32 i = 0; i < count; ++i) CoTaskMemFree(list[i]);
  CoTaskMemFree(list);
  ASSERT_EQ(r->SetAllowedOrigins(0, nullptr), S_OK);
  ASSERT_EQ(r->GetAllowedOrigins(&count, &list), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(r->GetAllowedOrigins(nullptr, &list), E_POINTER);
}

// The real loader beside the program, given the options: without a runtime (as under Wine) it
// fails at once with the runtime's error, calls no handler and keeps no reference.
TEST(WebviewOptions, TheLoaderWithoutARuntimeFailsAndKeepsNothing) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto loader = WebviewLoader::get();
  ASSERT_TRUE(loader) << loader.error();
  auto options = webview_environment_options(L"zelk");
  int calls = 0;
  auto done = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::adopt(
      make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                    &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          std::function<HRESULT(HRESULT, ICoreWebView2Environment*)>([&](HRESULT, ICoreWebView2Environment*) {
            ++calls;
            return S_OK;
          })));
  const HRESULT started = (*loader)->create_environment(nullptr, options.get(), done.get());
  EXPECT_TRUE(FAILED(started)) << hresult_text(started);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(references(options.get()), 1u);
  EXPECT_EQ(references(done.get()), 1u);
  CoUninitialize();
}

}  // namespace
}  // namespace zelk::platform::win32
