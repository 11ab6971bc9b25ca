// What the web-process module tells the main window's backend about clipboard reads.
//
// WebKit's request to read the clipboard (the async API, the paste command) reaches the window
// without saying which document asks. The module sees the call in the document itself: just
// before the engine's read function runs, it reports the document whose own function was
// called ("asking": which frame, its address), and when the call is over it says so ("done").
// The engine asks in the order the calls were made, so the backend gives each request the
// oldest report still open; a request with none open names no document, and the core refuses
// it. The module decides nothing itself.
#pragma once

namespace zelk::platform::gtk::clipboard {

// Module to backend: (report id, top document, the document's address), GVariant "(tbs)".
inline constexpr const char* kAskingMessage = "zelk-clipboard.asking";
inline constexpr const char* kAskingFormat = "(tbs)";
// Module to backend: the call of that report is over (report id), GVariant "t".
inline constexpr const char* kDoneMessage = "zelk-clipboard.done";
inline constexpr const char* kDoneFormat = "t";

}  // namespace zelk::platform::gtk::clipboard
