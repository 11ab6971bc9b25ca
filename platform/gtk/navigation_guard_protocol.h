// What the main window's backend and its web-process module tell each other about navigations.
//
// WebKit asks the window about a navigation before the web process knows which frame will
// send it; the web process knows the frame (and which document started the navigation) only
// when the request is about to leave, and must then answer at once. So for a navigation whose
// fate depends on those facts, the backend first asks the core about each possibility and sends
// the answers ahead ("expect"); the module picks the answer that fits the request it sees,
// stops the request if the core said so, and reports what it found ("decided"), on which the
// backend has the core carry the decision out. The module decides nothing itself.
//
// Letting a navigation of the top document go and stopping it there costs the page its requests
// in flight (WebKit ends them as the load starts), so the module also says whether the page has
// frames at all ("frames"): without any, a followed link or a submitted form is the top
// document's and is decided at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/main_window.h"

namespace zelk::platform::gtk::guard {

// The module's folder in the program folder, and its file.
inline constexpr const char* kModuleFolder = "web-extension";
inline constexpr const char* kModuleFile = "zelk-desktop-web.so";

// A stopped request is sent here instead: the backend fails every load of this scheme as
// cancelled, so the page on screen stays and nothing leaves the machine.
inline constexpr const char* kHeldScheme = "zelk-held";
inline constexpr const char* kHeldUri = "zelk-held:stopped";

// Module to backend, once per page: the module is running in this web process.
inline constexpr const char* kReadyMessage = "zelk-guard.ready";
// Module to backend: whether the page has frames inside it now (a frame counts from its first
// document on), GVariant "b". Without any, a link or a form can only navigate the top document.
inline constexpr const char* kFramesMessage = "zelk-guard.frames";
inline constexpr const char* kFramesFormat = "b";
// Backend to module: (id, address, rows that may proceed), GVariant "(tsq)".
inline constexpr const char* kExpectMessage = "zelk-guard.expect";
inline constexpr const char* kExpectFormat = "(tsq)";
// Module to backend: (id, main frame, initiator, stopped), GVariant "(tbqb)".
inline constexpr const char* kDecidedMessage = "zelk-guard.decided";
inline constexpr const char* kDecidedFormat = "(tbqb)";

// The facts the module can tell apart: which frame sends the request, and how the document
// that started the navigation relates to the address. One bit per combination.
inline constexpr NavigationInitiator kInitiators[] = {
    NavigationInitiator::Unknown, NavigationInitiator::NoDocument, NavigationInitiator::SameOrigin,
    NavigationInitiator::SameSite, NavigationInitiator::CrossSite};
inline constexpr unsigned kInitiatorCount = sizeof(kInitiators) / sizeof(kInitiators[0]);

constexpr std::uint16_t initiator_code(NavigationInitiator initiator) { return static_cast<std::uint16_t>(initiator); }

constexpr NavigationInitiator initiator_from_code(std::uint16_t code) {
  return code < kInitiatorCount ? kInitiators[code] : NavigationInitiator::Unknown;
}

constexpr std::uint16_t row_bit(bool main_frame, NavigationInitiator initiator) {
  return static_cast<std::uint16_t>(1u << ((main_frame ? 0u : kInitiatorCount) + initiator_code(initiator)));
}

inline constexpr std::uint16_t kAllRows = static_cast<std::uint16_t>((1u << (2 * kInitiatorCount)) - 1);

// The Sec-Fetch-Site header WebKit puts on the request.
constexpr NavigationInitiator initiator_from_fetch_site(std::string_view site) {
  if (site == "none") return NavigationInitiator::NoDocument;
  if (site == "same-origin") return NavigationInitiator::SameOrigin;
  if (site == "same-site") return NavigationInitiator::SameSite;
  if (site == "cross-site") return NavigationInitiator::CrossSite;
  return NavigationInitiator::Unknown;
}

// The Sec-Fetch-Dest header: the top document, a frame's document, or no navigation at all.
enum class Destination { TopDocument, FrameDocument, Other };
constexpr Destination destination_from_fetch_dest(std::string_view dest) {
  if (dest == "document") return Destination::TopDocument;
  if (dest == "iframe" || dest == "frame" || dest == "object" || dest == "embed") return Destination::FrameDocument;
  return Destination::Other;
}

}  // namespace zelk::platform::gtk::guard
