// The window list: the runtime's version, and the windows made and found by label.
#include "platform/win32/window_list.h"

#include <utility>

#include "platform/win32/stand_in_window.h"
#include "platform/win32/webview_loader.h"

namespace zelk::platform::win32 {

Win32WindowList::Win32WindowList(platform::Shell& shell, WebviewOptions options, bool stand_in_page_host)
    : shell_(shell), options_(std::move(options)), stand_in_(stand_in_page_host) {}

Win32WindowList::~Win32WindowList() = default;

platform::WebviewRuntime Win32WindowList::runtime() const {
  if (stand_in_) {
    platform::WebviewRuntime runtime;
    runtime.os_tag = "windows";
    runtime.version = std::string("0.0.0.0");  // the test build's stand-in page host
    return runtime;
  }
  platform::WebviewRuntime runtime{.version = fail("no WebView2 loader"),
                                   .native_agent = std::nullopt,
                                   .os_tag = "windows",
                                   .microphone_needs_sample_rate = false};
  auto loader = WebviewLoader::get();
  if (!loader) {
    runtime.version = std::unexpected(loader.error());
    return runtime;
  }
  runtime.version = (*loader)->browser_version();
  return runtime;
}

Result<platform::Window*> Win32WindowList::create(const platform::WindowConfig& config, platform::WindowHandlers handlers) {
  if (stand_in_) return create_stand_in(config, std::move(handlers));
  ZELK_TRY_ASSIGN(auto loader, WebviewLoader::get());
  ZELK_TRY(loader->browser_version());
  ZELK_TRY_ASSIGN(auto window, Win32MainWindow::create(shell_, options_, config, std::move(handlers)));
  Win32MainWindow* created = window.get();
  windows_.push_back(std::move(window));
  created->start(*loader);
  return created;
}

Result<platform::Window*> Win32WindowList::create_stand_in(const platform::WindowConfig& config,
                                                           platform::WindowHandlers handlers) {
  if (find(config.label) != nullptr) return fail("a window " + config.label + " exists already");
  auto window = std::make_unique<StandInWindow>(config, std::move(handlers), options_.icon_png);
  ZELK_TRY(window->created());
  StandInWindow* created = window.get();
  windows_.push_back(std::move(window));
  created->listed();
  return created;
}

platform::Window* Win32WindowList::find(const std::string& label) {
  for (auto& window : windows_)
    if (window->label() == label) return window.get();
  return nullptr;
}

}  // namespace zelk::platform::win32
