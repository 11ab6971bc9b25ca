// What a test sees of the stand-in WebView2 runtime (the test-only WebView2Loader.dll beside the
// webview tests): the interface versions it offers, the record of every call the window made
// on its objects, and the events it raises as the runtime would. Found in the loaded DLL with
// GetProcAddress(module, "ZelkStandInRuntime").
#pragma once

#include <windows.h>

#include <WebView2.h>

namespace zelk::stand_in {

// The interfaces a window may ask for beyond the first versions; an interface not offered is
// answered E_NOINTERFACE, as by an older runtime.
struct Offered {
  bool controller2 = true;             // ICoreWebView2Controller2 (the background colour)
  bool webview4 = true;                // ICoreWebView2_2 to _4 (downloads)
  int settings = 3;                    // ICoreWebView2Settings up to this version (1 to 3)
  int permission_args = 3;             // ICoreWebView2PermissionRequestedEventArgs up to this version
  bool accelerator_args2 = true;       // ICoreWebView2AcceleratorKeyPressedEventArgs2
  bool process_failed_args2 = true;    // ICoreWebView2ProcessFailedEventArgs2
};

struct Setup {
  Offered offered;
  const wchar_t* browser_version = L"131.0.2903.70";  // nullptr: no runtime is installed
  HRESULT environment_result = S_OK;                   // what the environment's completion says
  HRESULT controller_result = S_OK;
  // put_ZoomFactor raises ZoomFactorChanged before it returns, as the runtime may.
  bool zoom_echo = false;
};

struct Navigation {
  const wchar_t* uri = L"";
  bool user = false;
  bool redirected = false;
  const wchar_t* referrer = nullptr;  // no Referer header
};

struct Download {
  const wchar_t* uri = L"";
  const wchar_t* result_file_path = L"";  // where the runtime means to write it
  const wchar_t* mime_type = L"application/octet-stream";
  const wchar_t* content_disposition = L"";
  INT64 total_bytes = 0;
};

struct ProcessFailure {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
  int exit_code = 1;
  const wchar_t* description = L"";
};

// The runtime of the process. Navigate and Reload raise no event by themselves: a test raises
// the navigation it means. Its completions (environment, controller) arrive as posted
// messages of the calling thread, so a test pumps its message queue as the program's loop would.
// Each record line is one call ("Navigate https://...", "Settings.put_AreDevToolsEnabled 0",
// "NavigationStarting.put_Cancel 1"), its text arguments in UTF-8 with line breaks as "\n".
// The environment's options follow its creation as "EnvironmentOptions ..." lines.
class Runtime {
 public:
  // Forgets the objects of an earlier window and the record; the next environment is made so.
  virtual void reset(const Setup& setup) = 0;
  // The calls recorded since the last take, one a line, and forgets them (valid until the next call).
  virtual const char* take() = 0;
  // The handlers added and not removed for an event ("NavigationStarting", "ZoomFactorChanged").
  virtual int handlers(const char* event) = 0;
  // A controller and its webview exist.
  virtual bool webview_ready() = 0;
  // The document on screen, as get_Source answers (Navigate sets it, and a top navigation let
  // through once it completes successfully).
  virtual void set_source(const wchar_t* uri) = 0;
  // The zoom factor the controller holds, as the user's Ctrl+wheel leaves it.
  virtual double zoom_factor() = 0;

  // The events, raised to each handler added, on the calling thread.
  virtual void navigation_starting(const Navigation& navigation) = 0;
  virtual void frame_navigation_starting(const Navigation& navigation) = 0;
  virtual void navigation_completed(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) = 0;
  virtual void new_window_requested(const wchar_t* uri, bool user) = 0;
  virtual void permission_requested(const wchar_t* uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user) = 0;
  virtual void download_starting(const Download& download) = 0;
  virtual void process_failed(const ProcessFailure& failure) = 0;
  virtual void web_message_received(const wchar_t* source, const wchar_t* json) = 0;
  virtual void accelerator_key_pressed(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtual_key) = 0;
  // The user zoomed with Ctrl+wheel or a pinch: the factor changes and the event follows.
  virtual void zoom_factor_changed(double factor) = 0;
  // A request of the page for an address the window filtered; its answer is recorded.
  virtual void web_resource_requested(const wchar_t* uri) = 0;
  // What the completions of the environments and controllers made from now on say.
  virtual void fail_creation(HRESULT environment, HRESULT controller) = 0;

 protected:
  ~Runtime() = default;
};

using RuntimeFunction = Runtime* (*)();

}  // namespace zelk::stand_in

// The stand-in's own export, beside the loader's two.
extern "C" zelk::stand_in::Runtime* ZelkStandInRuntime();
