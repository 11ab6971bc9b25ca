// The main window: a GTK window holding one WebKit view, the WebKit set-up shared by windows
// (web context, embedded scheme, test trust), the view's handlers wired to the core, and the
// window operations in physical pixels.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/tls.h"
#include "platform/platform.h"
#include "platform/window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GCancellable GCancellable;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace zelk::platform::gtk {

class Bridge;
class GtkShell;
class GtkWindows;

class GtkMainWindow final : public platform::Window {
 public:
  GtkMainWindow(GtkWindows& owner, const WindowConfig& config, WindowHandlers handlers);
  ~GtkMainWindow() override;

  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  // Runs `created`, shows the window if asked, then loads the configured address.
  void start(const WindowConfig& config);

  const std::string& label() const override { return label_; }

  void load_url(const std::string& url) override;
  void evaluate_script(const std::string& script) override;
  std::optional<std::string> current_url() const override;

  Status show() override;
  Status hide() override;
  Status focus() override;
  Status minimize() override;
  Status unminimize() override;
  Status unmaximize() override;
  Status unfullscreen() override;
  Status center() override;
  Status set_decorated(bool decorated) override;
  Status set_position(PhysicalPosition position) override;
  Status set_inner_size(PhysicalSize size) override;
  Status set_inner_size_logical(LogicalSize size) override;

  Result<bool> is_visible() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_decorated() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<double> scale_factor() const override;
  std::vector<MonitorRect> monitors() const override;

  // Signal shims; public so the C callbacks in windows.cpp can reach them.
  struct Signals;
  friend struct Signals;

 private:
  // A top-level-or-not question about one navigation, open until the frame count arrives or
  // the wait ends (see the navigation notes in windows.cpp).
  struct PendingNavigation {
    WebKitPolicyDecision* decision = nullptr;  // one reference
    std::string uri;
    GCancellable* cancellable = nullptr;       // one reference
    unsigned timeout = 0;
  };

  Status require_window() const;
  double scale() const;
  void report_geometry();

  void ask_navigation(WebKitPolicyDecision* decision, std::string uri);
  void settle_navigation(std::uint64_t id, std::optional<bool> only_top_frame);
  void decide_top_level(WebKitPolicyDecision* decision, const std::string& uri);
  void check_main_response(WebKitPolicyDecision* decision, const std::string& uri);
  void load_changed(int event);
  void uri_changed();
  void take_shown_uri();
  void ask_permission(void* request);

  GtkWindows& owner_;
  std::string label_;
  WindowHandlers handlers_;

  GtkWidget* window_ = nullptr;  // null once GTK destroyed it
  GtkWidget* view_ = nullptr;
  std::unique_ptr<Bridge> bridge_;
  std::shared_ptr<bool> alive_;  // main thread only: false once this object is gone

  unsigned window_state_ = 0;  // the last GdkWindowState seen
  std::optional<PhysicalPosition> last_position_;
  std::optional<PhysicalSize> last_size_;

  std::map<std::uint64_t, PendingNavigation> pending_;
  std::uint64_t next_navigation_ = 0;
  std::string last_allowed_top_;  // the last address the navigation handler let through

  // The address of the document on screen: while a load is provisional the view already
  // reports the new address, but the page that can still call commands is the old one.
  std::optional<std::string> committed_uri_;
  bool provisional_ = false;
  bool own_load_pending_ = false;  // a load this program asked for has not started yet
};

class GtkWindows final : public platform::Windows {
 public:
  GtkWindows(const platform::BackendOptions& options, GtkShell& shell);
  ~GtkWindows() override;

  GtkWindows(const GtkWindows&) = delete;
  GtkWindows& operator=(const GtkWindows&) = delete;

  WebviewRuntime runtime() const override;
  Result<Window*> create(const WindowConfig& config, WindowHandlers handlers) override;
  Window* find(const std::string& label) override;

  // For the windows.
  const platform::BackendOptions& options() const { return options_; }
  GtkShell& shell() { return shell_; }
  void* web_context();  // WebKitWebContext*, made on first use
  TestCaTrust& test_trust() { return test_trust_; }

 private:
  platform::BackendOptions options_;
  GtkShell& shell_;
  GObjectPtr<void> context_;
  TestCaTrust test_trust_;
  std::vector<std::unique_ptr<GtkMainWindow>> windows_;
};

}  // namespace zelk::platform::gtk
