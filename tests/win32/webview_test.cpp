// The WebView2 window where no WebView2 runtime is installed (as under Wine): the real loader
// beside the program reports the runtime's error, no window is made, and the start-up ends
// with the start failure text and status 1.
#include <gtest/gtest.h>

#include <regex>

#include "platform/win32/webview_window.h"
#include "src/lib/app.h"
#include "src/lib/user_agent.h"
#include "tests/fakes/fake_platform.h"

namespace zelk::platform::win32 {
namespace {

// "no WebView2 runtime is installed (0x80070002 The system cannot find the file specified.)"
const std::regex kMissingRuntime(R"(no WebView2 runtime is installed \(0x8[0-9A-F]{7}( .+)?\))");

WebviewOptions options() {
  return {.app_id = "com.pomet.desktop", .embedded_scheme = "zelk", .embedded_file = nullptr, .icon_png = {}};
}

TEST(Webview, WithoutARuntimeTheVersionIsTheRuntimesErrorAndTheAgentFallsBack) {
  fakes::FakeShell shell;
  WebviewWindows windows(shell, options());
  const auto runtime = windows.runtime();
  ASSERT_FALSE(runtime.version.has_value());
  EXPECT_TRUE(std::regex_match(runtime.version.error(), kMissingRuntime)) << runtime.version.error();
  EXPECT_EQ(runtime.os_tag, "windows");
  EXPECT_FALSE(runtime.native_agent.has_value());
  EXPECT_EQ(compose_user_agent(runtime, "0.2.3"), chromium_user_agent(std::string(), "0.2.3"));
}

TEST(Webview, WithoutARuntimeNoWindowIsMade) {
  fakes::FakeShell shell;
  WebviewWindows windows(shell, options());
  bool created = false;
  platform::WindowHandlers handlers;
  handlers.created = [&](platform::Window&) { created = true; };
  platform::WindowConfig config;
  config.label = "main";
  config.title = "ZELK";
  config.url = "https://app.zelk.kr/";
  auto window = windows.create(config, std::move(handlers));
  ASSERT_FALSE(window.has_value());
  EXPECT_TRUE(std::regex_match(window.error(), kMissingRuntime)) << window.error();
  EXPECT_FALSE(created);
  EXPECT_EQ(windows.find("main"), nullptr);
}

TEST(Webview, StartUpEndsWithTheStartFailureAndTheRuntimesError) {
  fakes::FakePlatform fp;
  fp.platform.windows = std::make_unique<WebviewWindows>(*fp.shell, options());
  fp.windows = nullptr;
  testing::internal::CaptureStderr();
  const int code = run(fp.platform, {"zelk-desktop.exe"});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  const std::string prefix = "ZELK 를 시작하지 못했어요: ";
  ASSERT_TRUE(err.starts_with(prefix)) << err;
  ASSERT_TRUE(err.ends_with("\n")) << err;
  const std::string error = err.substr(prefix.size(), err.size() - prefix.size() - 1);
  EXPECT_TRUE(std::regex_match(error, kMissingRuntime)) << error;
  // Nothing was built that the failed start would leave behind.
  EXPECT_TRUE(fp.tray->icons.empty());
  EXPECT_TRUE(fp.single_instance->released);
}

}  // namespace
}  // namespace zelk::platform::win32
