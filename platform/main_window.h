// The main window and its webview: the handlers the core installs, and the window operations
// and reads the core needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/result.h"

namespace zelk::platform {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// A picture over the program's icon where the desktop shows the window, with the text that says
// what it means to someone who cannot see it (read out by screen readers where the desktop
// offers it one).
struct OverlayIcon {
  RgbaImage image;
  std::string description;
  bool operator==(const OverlayIcon&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

// A monitor's area in physical pixels.
struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The window manager's frame around the window's inner area, in physical pixels.
struct FrameExtents {
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// The document that makes a request, as the backend knows it.
struct AskingDocument {
  std::string url;   // its own address, not the one of the page around it
  bool top = false;  // the top document rather than a frame inside it
};

// What the page asked for in one permission request; a request may ask for several at once.
struct PermissionRequest {
  bool microphone = false;
  bool camera = false;
  bool notifications = false;
  bool clipboard_read = false;  // the page reads the clipboard (navigator.clipboard.read, readText, the paste command)
  bool other = false;           // anything else: location, sensors, kinds not known
  // What the backend knows of the moment of the request.
  bool window_focused = false;                  // the window has the keyboard focus
  std::optional<double> seconds_since_input = std::nullopt;  // since the user's last click, key or touch in it
  // The document asking (a frame's own, which may be of another origin than the page), where the
  // engine names it; none: the backend cannot tell who asks.
  std::optional<AskingDocument> asking_document = std::nullopt;
  bool microphone_only() const { return microphone && !camera && !notifications && !clipboard_read && !other; }
};

enum class PermissionAnswer { Allow, Deny, Standard };

// The question shown when a request gets the standard handling and the backend has to ask the
// user itself.
struct PermissionPrompt {
  std::string title;
  std::string message;
  std::string allow_label;
  std::string deny_label;
};

struct PermissionDecision {
  PermissionAnswer answer = PermissionAnswer::Standard;
  PermissionPrompt prompt;
};

// A named command from the page with its JSON argument object. `reply` may be called from any
// thread, exactly once: with the JSON text of the answer, or with an error text.
struct CommandCall {
  std::string name;
  std::string args_json;
  std::function<void(Result<std::string>)> reply;
  // The address of the document that sent the call, where the engine names it with the
  // message; else the core asks the window for its current page.
  std::optional<std::string> source_url = std::nullopt;
};

// How the document that started a navigation relates to the address it navigates to, as the web
// engine reports it (the Fetch "Sec-Fetch-Site" vocabulary).
enum class NavigationInitiator {
  Unknown,     // the engine does not say
  NoDocument,  // no document: the user or the program
  SameOrigin,  // a document of the target's origin
  SameSite,    // another origin of the target's site
  CrossSite,   // a document of another site
};

// What is known about a navigation of the page, before its request leaves.
struct NavigationRequest {
  std::string url;
  bool main_frame = true;     // the top document is replaced; else a frame inside it navigates
  bool user_gesture = false;  // the user's click or key started it
  bool redirect = false;      // a server redirected a navigation that was let through
  NavigationInitiator initiator = NavigationInitiator::Unknown;
  // The referrer the engine sends: the starting document's address or origin. A page may
  // withhold it, never forge it.
  std::optional<std::string> referrer;
};

enum class NavigationOutcome {
  Proceed,        // the navigation goes ahead
  Stop,           // it is cancelled, nothing else happens
  HandOff,        // it is cancelled and the address goes to the system's handler for it
};

// A file the page wants to save, when the engine is about to write it.
struct DownloadRequest {
  std::string url;
  std::string suggested_name;  // as the server or the page suggests it: may hold path parts
  // Whether the user started it, where the engine says so with the download itself; nothing
  // where it does not (the save dialog is then the user's word).
  std::optional<bool> user_gesture = false;
  bool from_frame = false;     // known to come from a frame inside the page
};

// The save dialog: where the user picks the file, and the question before a file is replaced.
struct SaveDialog {
  std::string title;
  std::string file_name;  // proposed in the download folder
  std::string save_label;
  std::string cancel_label;
  std::string replace_question;  // the chosen file exists
  std::string replace_label;
};

struct DownloadDecision {
  bool allowed = false;  // false: the download is cancelled
  SaveDialog dialog;
};

// How a download that had its destination ended.
enum class DownloadEnd {
  Saved,      // the whole file is at `path`
  Failed,     // the network or the disk failed it
  Cancelled,  // stopped on purpose (the user, the program ending)
};

struct FinishedDownload {
  std::string path;  // the local file it was written to, UTF-8
  DownloadEnd end = DownloadEnd::Failed;
};

// Why a load of the top document failed, named as far as the program's choices need it.
enum class LoadFailureKind {
  Cancelled,          // replaced by another load or stopped: the page did not fail
  Interrupted,        // stopped on purpose (a refused navigation, a download)
  NameNotResolved,
  ConnectionRefused,
  ConnectionReset,
  TimedOut,
  Tls,                // the server's certificate could not be checked, or was refused
  Network,            // another failure to fetch the document
  Other,              // anything else (an address the engine cannot load)
};

struct LoadFailure {
  std::string url;
  LoadFailureKind kind = LoadFailureKind::Other;
};

// The server's answer to a load of the top document, before the engine shows it: its status
// and the headers that say when to ask again.
struct ServerAnswer {
  std::string url;
  int status = 0;
  std::optional<std::string> retry_after = std::nullopt;  // the Retry-After header
  std::optional<std::string> date = std::nullopt;         // the Date header
};

// A key press that the page left alone. `key` is the character the key gives without the
// modifiers' effect on letters ("r", "+", "0", "-") or the key's name ("F5"), in the
// keyboard's Latin layout where it has one.
struct KeyStroke {
  std::string key;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

// A process of the web engine that failed, as the engine names it.
enum class EngineProcess {
  Browser,        // the engine itself: the webview is gone with it
  PageRenderer,   // the process that holds the top document
  FrameRenderer,  // a process that holds only frames inside the page
  Gpu,
  Utility,        // audio, network and other services the engine starts again by itself
  SandboxHelper,
  Plugin,
  Unknown,
};

struct EngineProcessFailure {
  EngineProcess process = EngineProcess::Unknown;
  bool unresponsive = false;  // it hangs rather than ended
};

// What becomes of the webview after a process of its engine failed.
enum class EngineFailureResponse {
  Unaffected,  // the page goes on: nothing changes for it
  PageLost,    // its document is gone; the core has asked for a page to load
  Remake,      // the engine is gone: the backend makes the webview again on the same window and
               // loads the page the core asked for last
  GiveUp,      // it kept ending: the webview is not made again
};

// The kinds of question a page asks through the engine's own dialogs.
enum class ScriptDialogKind { Alert, Confirm, Prompt, BeforeUnload };

struct ScriptDialogRequest {
  ScriptDialogKind kind = ScriptDialogKind::Alert;
  std::string message;       // the page's text (empty for BeforeUnload, whose text is the program's)
  std::string default_text;  // a prompt's proposed answer
  bool window_visible = false;  // the window is on screen, not hidden in the tray
  bool quitting = false;        // the program is letting the page go before it ends
};

// How a page's dialog is answered: shown with these texts, modal to the window, or answered at
// once as if its accept button had been pressed (`ask` false).
struct ScriptDialogAnswer {
  bool ask = true;
  std::string title;
  std::string message;
  std::string accept_label;
  std::string cancel_label;  // empty: the dialog has the accept button only
};

// The waits of a page being let go: after the window is hidden, so the page hears that it is
// hidden before it unloads, and after the document was unloaded, so what its unload handlers
// sent leaves the program.
struct PageLeaving {
  std::chrono::milliseconds hidden_wait{0};
  std::chrono::milliseconds unload_wait{0};
};

// The DOM event a top-document script dispatches on `window` to have the backend report
// window.close() as `page_closed`: the engine itself refuses a script's close once the window
// has more than one history entry, and a close it accepts leaves the page reading
// window.closed === true while it stays on screen.
inline constexpr const char* kPageCloseEvent = "zelk-desktop-page-close";

class Window;

struct WindowHandlers {
  // A navigation is about to send its request. Decides and carries the decision out (hands the
  // address to the system browser); true lets it proceed.
  std::function<bool(const NavigationRequest&)> navigation;
  // What `navigation` would decide, without carrying it out: for a backend that learns some
  // facts of a navigation (which frame, which document started it) only where it can no longer
  // wait, and so asks about each possibility beforehand.
  std::function<NavigationOutcome(const NavigationRequest&)> navigation_outcome;
  // The page asks for a new window. The backend never creates one.
  std::function<void(const std::string& url, bool user_gesture)> new_window;
  // The page started a download.
  std::function<DownloadDecision(const DownloadRequest&)> download;
  // A download the user gave a destination has ended, on the main thread.
  std::function<void(const FinishedDownload&)> download_finished;
  // Whether the top document about to load at `url` may play sound without the user's gesture
  // (asked at each navigation of the top document, before its request leaves). Unset: no.
  std::function<bool(const std::string& url)> sound_allowed;
  // A page load has started (not finished).
  std::function<void()> page_load_started;
  // A new top document is on screen, at `url`.
  std::function<void(const std::string& url)> page_committed;
  // The load of the top document on screen finished without failing.
  std::function<void(const std::string& url)> page_loaded;
  // The server answered a load of the top document, before anything of the answer runs.
  // true: the answer is dropped and the program shows a page of its own.
  std::function<bool(const ServerAnswer&)> server_answered;
  // A load of the top document failed. true: the program shows a page of its own instead of
  // the engine's.
  std::function<bool(const LoadFailure&)> load_failed;
  // The web process that held the page ended (crash, out of memory, killed).
  std::function<void()> web_process_ended;
  // For a backend that learns of each failed process of its engine: what becomes of the page.
  std::function<EngineFailureResponse(const EngineProcessFailure&)> engine_process_failed;
  // The webview could not be made, after the window was (on start, or again after its engine
  // ended): the program cannot show its page and ends, saying why.
  std::function<void(const Error&)> webview_failed;
  // The engine changed the page's zoom by itself (the user's Ctrl+wheel or pinch), to `level`.
  std::function<void(double level)> zoom_changed;
  // Whether the page gets a file the user dropped or pasted, of `size` bytes by the file's
  // own metadata, after files of `taken` bytes of the same drop. Called on any thread, so it
  // must depend on its arguments alone. Unset: the page gets no such file.
  std::function<bool(std::uint64_t size, std::uint64_t taken)> page_file_taken;
  // A key press the page did not handle. true: the program used it.
  std::function<bool(const KeyStroke&)> key_unhandled;
  // The system says the network became available (true) or went away (false).
  std::function<void(bool available)> network_changed;
  // The window is on screen for the first time (its frame is known by now).
  std::function<void()> first_shown;
  // A permission request of the page.
  std::function<PermissionDecision(const PermissionRequest&)> permission;
  // A command from the page's top frame.
  std::function<void(CommandCall)> command;
  // Runs inside creation, after the window exists and before it is first shown.
  std::function<void(Window&)> created;
  // The user asked to close the window. true prevents the close.
  std::function<bool()> close_requested;
  // The top document at `url` called window.close() (see kPageCloseEvent).
  std::function<void(const std::string& url)> page_closed;
  // The page opened one of its dialogs (alert, confirm, prompt, a beforeunload question).
  std::function<ScriptDialogAnswer(const ScriptDialogRequest&)> script_dialog;
  // The window moved (outer position) or was resized (inner size), in physical pixels.
  std::function<void(PhysicalPosition)> moved;
  std::function<void(PhysicalSize)> resized;
  // The window was shown (true) or hidden (false), by the program or by anything else.
  std::function<void(bool visible)> visibility_changed;
  // The page asked to print itself (window.print()). true: the print dialog is shown.
  std::function<bool()> print_requested;
  // The find bar's line on how many matches the text has in the page (1 or more; above the
  // setup's limit: more than it).
  std::function<std::string(unsigned matches)> find_matches_text;
};

// The find bar's texts, and the most matches it counts.
struct FindBarSetup {
  std::string placeholder;  // in the empty text field
  std::string previous;     // the buttons' tooltips
  std::string next;
  std::string close;
  std::string not_found;    // the text is not in the page
  unsigned match_limit = 0; // more matches than this are told as "more than"
};

// What a find key asks of the find bar.
enum class FindStep {
  Open,      // open it (or take the keyboard to it) with the text last looked for
  Next,      // the next match; opens the bar where nothing was looked for yet
  Previous,
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;
  LogicalSize size;
  LogicalSize min_size;
  LogicalSize max_size;
  bool visible = true;
  Rgba background{255, 255, 255, 255};
  std::string user_agent;
  // Scripts run at document start in the top document of every page the webview loads, after
  // the page bridge's; each one decides by itself which pages it acts in.
  std::vector<std::string> top_frame_scripts;
  // How long a drop waits for its files to be read before it goes to the page without them.
  unsigned page_files_wait_seconds = 0;
  FindBarSetup find_bar{};
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  // Page.
  virtual void load_url(const std::string& url) = 0;
  virtual void evaluate_script(const std::string& script) = 0;  // does not wait
  virtual std::optional<std::string> current_url() const = 0;
  virtual void reload(bool bypass_cache) = 0;
  // The page's zoom, 1 for its own size.
  virtual void set_zoom(double level) = 0;
  // Whether the system has a network to reach the page over, as it last said.
  virtual bool network_available() const = 0;
  // Find in page, for a backend whose engine leaves it to the program: whether the window took
  // the step. A window without a find bar of its own takes none, and the key goes on to the page.
  virtual bool find_in_page(FindStep step) {
    (void)step;
    return false;
  }

  // Lets the page go before the program ends: its beforeunload (whose question goes through
  // `script_dialog` with `quitting` set), then the window hidden, then the document unloaded.
  // `done(true)` once the page is gone, `done(false)` when the user chose to stay. A backend
  // whose page cannot be let go so answers true at once.
  virtual void leave_page(PageLeaving waits, std::function<void(bool left)> done) {
    (void)waits;
    done(true);
  }

  // Operations; each may fail, and callers decide whether that matters.
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status focus() = 0;  // keyboard focus and to the foreground
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status unfullscreen() = 0;
  virtual Status center() = 0;
  virtual Status set_decorated(bool decorated) = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status set_inner_size(PhysicalSize size) = 0;
  virtual Status set_inner_size_logical(LogicalSize size) = 0;
  // Shows `overlay` over the program's icon where the desktop shows this window (a taskbar
  // button, the window's own icon), with its description where the desktop takes one;
  // std::nullopt takes it away.
  virtual Status set_overlay_icon(const std::optional<OverlayIcon>& overlay) = 0;

  // Reads.
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_decorated() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual std::vector<MonitorRect> monitors() const = 0;
  // The part of the window's monitor (the one it opens on, before it is shown) that windows
  // may use: without panels and docks.
  virtual std::optional<MonitorRect> work_area() const = 0;
  // Zero where the window has no frame, or it is not known yet.
  virtual FrameExtents frame_extents() const = 0;
};

}  // namespace zelk::platform
