// The WebView2 window where no WebView2 runtime is installed (as under Wine): the real loader
// beside the program reports the runtime's error, no window is made, and the start-up ends
// with the start failure text and status 1.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>

#include "platform/win32/webview_events.h"
#include "platform/win32/window_list.h"
#include "src/program/run.h"
#include "src/page/user_agent.h"
#include "tests/fakes/fake_platform.h"

namespace zelk::platform::win32 {
namespace {

// "no WebView2 runtime is installed (0x80070002 The system cannot find the file specified.)"
const std::regex kMissingRuntime(R"(no WebView2 runtime is installed \(0x8[0-9A-F]{7}( .+)?\))");

WebviewOptions options() {
  return {.app_id = "com.pomet.desktop", .embedded_scheme = "zelk", .embedded_file = nullptr, .icon_png = {}};
}

// The runtime's error statuses as the core's failure kinds: a cancelled load is no failure,
// and what the page recovery tells apart stays apart.
TEST(WebviewEvents, LoadFailureKinds) {
  const std::pair<COREWEBVIEW2_WEB_ERROR_STATUS, LoadFailureKind> cases[] = {
      {COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, LoadFailureKind::Cancelled},
      {COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, LoadFailureKind::NameNotResolved},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, LoadFailureKind::ConnectionRefused},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, LoadFailureKind::ConnectionReset},
      {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, LoadFailureKind::TimedOut},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, LoadFailureKind::Tls},
      {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, LoadFailureKind::Tls},
      {COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, LoadFailureKind::Network},
      {COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, LoadFailureKind::Other},
  };
  for (const auto& [status, kind] : cases) EXPECT_EQ(load_failure_kind_of(status), kind) << status;
}

// Keys as the core names them: letters small, the = key "+" with Shift, the number pad's
// digits and signs as the main keys', function keys by name; other keys are not reported.
TEST(WebviewEvents, KeyStrokes) {
  struct Case {
    UINT key;
    bool shift;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {'R', false, "r"},        {'R', true, "r"},        {VK_F5, false, "F5"},  {VK_F12, false, "F12"},
      {VK_OEM_PLUS, false, "="}, {VK_OEM_PLUS, true, "+"}, {VK_ADD, false, "+"}, {VK_OEM_MINUS, false, "-"},
      {VK_SUBTRACT, false, "-"}, {'0', false, "0"},      {VK_NUMPAD0, false, "0"}, {VK_SHIFT, true, std::nullopt},
      {VK_RETURN, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto press = key_stroke_of(c.key, true, c.shift, false, false);
    ASSERT_EQ(press.has_value(), c.name.has_value()) << c.key;
    if (!press) continue;
    EXPECT_EQ(press->key, *c.name) << c.key;
    EXPECT_TRUE(press->ctrl);
    EXPECT_EQ(press->shift, c.shift);
  }
  const auto alt = key_stroke_of(VK_F4, false, false, true, false);
  ASSERT_TRUE(alt);
  EXPECT_TRUE(alt->alt);
}

TEST(WebviewEvents, PermissionKinds) {
  EXPECT_TRUE(permission_request_of(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE).microphone_only());
  EXPECT_TRUE(permission_request_of(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ).clipboard_read);
  EXPECT_FALSE(permission_request_of(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ).other);
  EXPECT_TRUE(permission_request_of(COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION).other);
}

TEST(Webview, WithoutARuntimeTheVersionIsTheRuntimesErrorAndTheAgentFallsBack) {
  fakes::FakeShell shell;
  Win32WindowList windows(shell, options());
  const auto runtime = windows.runtime();
  ASSERT_FALSE(runtime.version.has_value());
  EXPECT_TRUE(std::regex_match(runtime.version.error().message, kMissingRuntime)) << runtime.version.error();
  EXPECT_EQ(runtime.os_tag, "windows");
  EXPECT_FALSE(runtime.native_agent.has_value());
  EXPECT_EQ(compose_user_agent(runtime, "0.2.3"), chromium_user_agent(std::string(), "0.2.3"));
}

TEST(Webview, WithoutARuntimeNoWindowIsMade) {
  fakes::FakeShell shell;
  Win32WindowList windows(shell, options());
  bool created = false;
  platform::WindowHandlers handlers;
  handlers.created = [&](platform::Window&) { created = true; };
  platform::WindowConfig config;
  config.label = "main";
  config.title = "ZELK";
  config.url = "https://app.zelk.kr/";
  auto window = windows.create(config, std::move(handlers));
  ASSERT_FALSE(window.has_value());
  EXPECT_TRUE(std::regex_match(window.error().message, kMissingRuntime)) << window.error();
  EXPECT_FALSE(created);
  EXPECT_EQ(windows.find("main"), nullptr);
}

TEST(Webview, StartUpEndsWithTheStartFailureAndTheRuntimesError) {
  fakes::FakePlatform fp{fakes::FakePlatform::Desktop::AtInit};
  fp.shell->desktop.windows = std::make_unique<Win32WindowList>(*fp.shell, options());
  fp.windows = nullptr;
  fakes::shown_start_failures().clear();
  testing::internal::CaptureStderr();
  const int code = run(fp.platform, {"zelk-desktop.exe"});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  const std::string prefix = "ZELK 를 시작하지 못했어요: ";
  ASSERT_TRUE(err.starts_with(prefix)) << err;
  ASSERT_TRUE(err.ends_with("\n")) << err;
  const std::string error = err.substr(prefix.size(), err.size() - prefix.size() - 1);
  EXPECT_TRUE(std::regex_match(error, kMissingRuntime)) << error;
  // The loader's error is known as the missing runtime: the user is told where to get it.
  ASSERT_EQ(fakes::shown_start_failures().size(), 1u);
  EXPECT_NE(fakes::shown_start_failures()[0].text.find("https://go.microsoft.com/fwlink/p/?LinkId=2124703"),
            std::string::npos)
      << fakes::shown_start_failures()[0].text;
  // Nothing was built that the failed start would leave behind.
  EXPECT_TRUE(fp.tray->icons.empty());
  EXPECT_TRUE(fp.single_instance->released);
}

}  // namespace
}  // namespace zelk::platform::win32
