// The main view's downloads: each one goes to the core's download handler when WebKit is about
// to write it; an allowed one is saved where the user picks in the save dialog (the XDG download
// folder first, never replacing a file without asking), any other is cancelled. How a saved one
// ended goes back to the core.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/main_window.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitDownload WebKitDownload;

namespace zelk::platform::gtk {

class Downloads {
 public:
  using Handler = std::function<DownloadDecision(const DownloadRequest&)>;
  using Finished = std::function<void(const FinishedDownload&)>;
  // What is known of the navigation that brought an address: did the user start it, and was it
  // a frame's (unknown: nothing).
  struct Origin {
    bool user_gesture = false;
    std::optional<bool> main_frame;
  };
  using OriginLookup = std::function<std::optional<Origin>(const std::string& uri)>;

  // `parent` gives the window the dialogs belong to (null once it is gone). `finished` hears of
  // each download that got a destination when it ends.
  Downloads(Handler handler, Finished finished, OriginLookup lookup, std::function<GtkWindow*()> parent);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // A download of the view has started; it waits for its destination until the core and, if
  // allowed, the user have decided. One still waiting when this object goes is cancelled.
  void started(WebKitDownload* download);

  // The folder the save dialog opens in.
  static std::string download_folder();

 private:
  struct Parts {
    Handler handler;
    Finished finished;
    OriginLookup lookup;
    std::function<GtkWindow*()> parent;
  };
  static void decide(const Parts& parts, WebKitDownload* download, const std::string& suggested_name);
  void watch_end(WebKitDownload* download);

  std::shared_ptr<Parts> parts_;
};

}  // namespace zelk::platform::gtk
