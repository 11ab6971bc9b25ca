// The main window: a GTK window holding one WebKit view, with the view's signals wired to the
// core's handlers, the address of the document on screen, and the window operations.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/main_window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitDownload WebKitDownload;
typedef struct _GError GError;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace zelk::platform::gtk {

class Bridge;
class ClipboardAskers;
class ClipboardText;
class Downloads;
class FindBar;
class FullScreen;
class GtkWindowList;
class NavigationDecisions;
class NetworkWatch;
class PageFiles;
class UserInput;

class GtkMainWindow final : public platform::Window {
 public:
  GtkMainWindow(GtkWindowList& owner, const WindowConfig& config, WindowHandlers handlers);
  ~GtkMainWindow() override;

  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  // Runs `created`, shows the window if asked, then loads the configured address.
  void start(const WindowConfig& config);

  // Whether `view` is this window's, and a download the view started.
  bool owns_view(const void* view) const { return view != nullptr && view == view_; }
  void download_started(WebKitDownload* download);

  const std::string& label() const override { return label_; }

  void load_url(const std::string& url) override;
  void evaluate_script(const std::string& script) override;
  std::optional<std::string> current_url() const override;
  void reload(bool bypass_cache) override;
  void set_zoom(double level) override;
  bool network_available() const override;
  bool find_in_page(FindStep step) override;
  void leave_page(PageLeaving waits, std::function<void(bool left)> done) override;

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
  Status set_overlay_icon(const std::optional<OverlayIcon>& overlay) override;

  Result<bool> is_visible() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_decorated() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<double> scale_factor() const override;
  std::vector<MonitorRect> monitors() const override;
  std::optional<MonitorRect> work_area() const override;
  FrameExtents frame_extents() const override;

  // Signal shims, in main_window.cpp.
  struct Signals;
  friend struct Signals;

 private:
  Status require_window() const;
  GtkWindow* gtk_window() const;
  void report_geometry();
  void visibility_changed(bool visible);
  void add_find_bar(const FindBarSetup& setup);

  void load_changed(int event);
  bool load_failed(const char* uri, const GError* error);
  void web_process_ended();
  void report_load_started();
  void uri_changed();
  void take_shown_uri();
  void page_asked_to_close();
  void unload_page();
  void stay_on_page();
  bool on_screen() const;

  GtkWindowList& owner_;
  std::string label_;
  WindowHandlers handlers_;

  GtkWidget* window_ = nullptr;  // null once GTK destroyed it
  GtkWidget* view_ = nullptr;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<NavigationDecisions> navigation_;
  std::unique_ptr<ClipboardAskers> clipboard_askers_;  // who reads the clipboard now, as the page's module says
  std::unique_ptr<Downloads> downloads_;
  std::unique_ptr<NetworkWatch> network_;
  std::string tls_failed_uri_;  // the last load refused on its certificate
  std::unique_ptr<UserInput> user_input_;
  std::unique_ptr<FullScreen> full_screen_;
  std::unique_ptr<FindBar> find_bar_;
  std::unique_ptr<ClipboardText> clipboard_text_;
  std::unique_ptr<PageFiles> page_files_;

  unsigned window_state_ = 0;  // the last GdkWindowState seen
  bool shown_once_ = false;
  std::optional<PhysicalPosition> last_position_;
  std::optional<PhysicalSize> last_size_;

  // The address of the document on screen: while a load is provisional the view already
  // reports the new address, but the page that can still call commands is the old one.
  std::optional<std::string> committed_uri_;
  bool provisional_ = false;
  bool own_load_pending_ = false;  // a load this program asked for has not started yet
  bool load_failed_ = false;       // the latest main-frame load failed
  // A main-frame load has started that the navigation guard may well stop: the page stays
  // then, so the page-load handler waits for the new document.
  bool load_started_unreported_ = false;

  // A quit letting the page go: its waits and who hears the end. Once the document is being
  // unloaded, the loads that follow are not the page's and are not reported.
  struct Leaving {
    PageLeaving waits;
    std::function<void(bool)> done;
    bool unloading = false;
  };
  std::unique_ptr<Leaving> leaving_;

  // The view's content manager, which hears window.close() for the page (the bridge holds it).
  WebKitUserContentManager* content_ = nullptr;
  unsigned long page_close_signal_ = 0;
};

}  // namespace zelk::platform::gtk
