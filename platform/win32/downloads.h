// The main view's downloads on WebView2: each one goes to the core's download handler when the
// runtime is about to write it, with what the download itself tells (the runtime does not say
// who started it or from which frame: the save dialog asks the user); an allowed one is saved
// where the user picks in the save dialog (the runtime's download folder first, never replacing
// a file without asking), any other is cancelled. The runtime's own download bar never shows.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell.h"
#include "platform/win32/webview2_sdk.h"
#include "platform/main_window.h"

namespace zelk::platform::win32 {

class Downloads {
 public:
  using Handler = std::function<DownloadDecision(const DownloadRequest&)>;

  // `parent` gives the window the dialogs belong to. `shell` outlives this object.
  Downloads(platform::Shell& shell, Handler handler, std::function<HWND()> parent);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // A download of the view is starting; one allowed waits for the user's choice of file under a
  // deferral. One still waiting when this object goes is cancelled.
  void started(ICoreWebView2DownloadStartingEventArgs* args);

 private:
  std::optional<std::wstring> ask_save_path(const SaveDialog& dialog, const std::filesystem::path& folder);

  platform::Shell& shell_;
  Handler handler_;
  std::function<HWND()> parent_;
  std::shared_ptr<Downloads*> self_;
};

}  // namespace zelk::platform::win32
