// The program's windows (in practice the one main window) and what they share: the web
// context, the test-CA trust and the backend options.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/tls.h"
#include "platform/platform.h"
#include "platform/window_list.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace zelk::platform::gtk {

class GtkMainWindow;
class GtkShell;

class GtkWindowList final : public platform::Windows {
 public:
  GtkWindowList(const platform::BackendOptions& options, GtkShell& shell);
  ~GtkWindowList() override;

  GtkWindowList(const GtkWindowList&) = delete;
  GtkWindowList& operator=(const GtkWindowList&) = delete;

  WebviewRuntime runtime() const override;
  Result<Window*> create(const WindowConfig& config, WindowHandlers handlers) override;
  Window* find(const std::string& label) override;

  // For the windows.
  const platform::BackendOptions& options() const { return options_; }
  GtkShell& shell() { return shell_; }
  WebKitWebContext* web_context();  // made on first use
  TestCaTrust& test_trust() { return test_trust_; }

 private:
  platform::BackendOptions options_;
  GtkShell& shell_;
  GObjectPtr<WebKitWebContext> context_;
  TestCaTrust test_trust_;
  std::vector<std::unique_ptr<GtkMainWindow>> windows_;
};

}  // namespace zelk::platform::gtk
