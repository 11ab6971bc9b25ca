// The options the WebView2 environment is made with, as COM objects of our own on the SDK's
// interfaces (the SDK's ready-made classes need WRL): ICoreWebView2EnvironmentOptions and, for
// the program's own scheme, ICoreWebView2EnvironmentOptions4 with its scheme registrations.
#pragma once

#include <string_view>

#include "platform/win32/com_callback.h"
#include "platform/win32/webview2_sdk.h"

namespace zelk::platform::win32 {

// Options as the SDK's own class starts them: no browser arguments, no language, the SDK's
// target runtime version (CORE_WEBVIEW_TARGET_PRODUCT_VERSION), no single sign-on, no scheme
// registrations. Each value can be set and read back as the interfaces describe.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

// A registration of the scheme `scheme`, as the SDK starts one: not secure, no authority
// component, no allowed origins.
ComPtr<ICoreWebView2CustomSchemeRegistration> make_custom_scheme_registration(std::wstring_view scheme);

// The options of the program's webview: the scheme of its embedded pages registered (secure,
// with a host, as in "zelk://localhost/index.html"; only the pages' own requests, which carry no
// other origin, reach it) and everything else the runtime's default. An empty scheme registers
// nothing.
ComPtr<ICoreWebView2EnvironmentOptions> webview_environment_options(std::wstring_view embedded_scheme);

}  // namespace zelk::platform::win32
