// The program's module in WebKit's web process: the navigation guard's half that sees each
// request as it is about to leave (see navigation_guard_protocol.h). For a navigation the
// backend announced, it finds which frame sends it and which document started it, stops it when
// the backend's answer for those facts says so, and reports what it found. It also reports each
// document's clipboard reads as they are made (clipboard_calls.h).
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>

#include "platform/gtk/navigation_guard_protocol.h"
#include "platform/gtk/web_extension/clipboard_calls.h"

namespace zelk::platform::gtk::guard {

namespace {

// Navigations the backend let go with answers that wait for their request. Few are open at
// once; old ones whose request never came are dropped.
constexpr std::size_t kMaxExpected = 64;

struct Expected {
  std::uint64_t id;
  std::string uri;
  std::uint16_t proceed;  // row bits
};

struct PageGuard {
  std::deque<Expected> expected;
  std::set<const void*> frames;  // the page's frames other than the top one, by their WebKitFrame
};

WebKitWebExtension* the_extension = nullptr;

constexpr const char* kGuardKey = "zelk-navigation-guard";

PageGuard* guard_of(WebKitWebPage* page) {
  return static_cast<PageGuard*>(g_object_get_data(G_OBJECT(page), kGuardKey));
}

std::optional<std::string> header(WebKitURIRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void send_to_view(WebKitWebPage* page, const char* name, GVariant* parameters) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr, nullptr, nullptr);
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kExpectMessage) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  PageGuard* guard = guard_of(page);
  if (guard == nullptr || parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kExpectFormat)))
    return TRUE;
  guint64 id = 0;
  const char* uri = nullptr;
  guint16 proceed = 0;
  g_variant_get(parameters, "(t&sq)", &id, &uri, &proceed);
  // The latest answer for an address is the one that counts.
  std::erase_if(guard->expected, [&](const Expected& e) { return e.uri == uri; });
  guard->expected.push_back({id, uri, proceed});
  while (guard->expected.size() > kMaxExpected) guard->expected.pop_front();
  return TRUE;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  PageGuard* guard = guard_of(page);
  if (guard == nullptr || guard->expected.empty()) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr) return FALSE;
  auto found = std::find_if(guard->expected.begin(), guard->expected.end(),
                            [&](const Expected& e) { return e.uri == uri; });
  if (found == guard->expected.end()) return FALSE;

  bool main_frame = false;
  if (auto dest = header(request, "Sec-Fetch-Dest")) {
    const Destination destination = destination_from_fetch_dest(*dest);
    if (destination == Destination::Other) return FALSE;  // a fetch of the same address, not the navigation
    main_frame = destination == Destination::TopDocument;
  } else {
    // Addresses that are not fetched over the network carry no fetch metadata; the main frame
    // takes the address of the load it has started.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* top = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    main_frame = top != nullptr && g_strcmp0(webkit_frame_get_uri(top), uri) == 0;
  }
  const NavigationInitiator initiator =
      initiator_from_fetch_site(header(request, "Sec-Fetch-Site").value_or(std::string()));

  const Expected expected = *found;
  guard->expected.erase(found);
  const bool stop = (expected.proceed & row_bit(main_frame, initiator)) == 0;
  if (stop) webkit_uri_request_set_uri(request, kHeldUri);
  send_to_view(page, kDecidedMessage,
               g_variant_new(kDecidedFormat, static_cast<guint64>(expected.id), main_frame ? TRUE : FALSE,
                             static_cast<guint16>(initiator_code(initiator)), stop ? TRUE : FALSE));
  return FALSE;
}

void report_frames(WebKitWebPage* page, bool any) {
  send_to_view(page, kFramesMessage, g_variant_new(kFramesFormat, any ? TRUE : FALSE));
}

// A frame's wrapper lives as long as the frame.
void on_frame_gone(gpointer page_id, GObject* frame) {
  WebKitWebPage* page =
      the_extension != nullptr ? webkit_web_extension_get_page(the_extension, GPOINTER_TO_SIZE(page_id)) : nullptr;
  PageGuard* guard = page != nullptr ? guard_of(page) : nullptr;
  if (guard == nullptr || guard->frames.erase(frame) == 0) return;
  if (guard->frames.empty()) report_frames(page, false);
}

void on_window_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  web::report_clipboard_calls(page, frame);
  PageGuard* guard = guard_of(page);
  if (guard == nullptr || webkit_frame_is_main_frame(frame) || !guard->frames.insert(frame).second) return;
  g_object_weak_ref(G_OBJECT(frame), on_frame_gone, GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
  if (guard->frames.size() == 1) report_frames(page, true);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_object_set_data_full(G_OBJECT(page), kGuardKey, new PageGuard,
                         [](gpointer data) { delete static_cast<PageGuard*>(data); });
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
  send_to_view(page, kReadyMessage, nullptr);
}

}  // namespace

}  // namespace zelk::platform::gtk::guard

// The entry point WebKit looks up in the module; its headers do not declare it.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension);
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  using namespace zelk::platform::gtk::guard;
  the_extension = extension;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_cleared), nullptr);
}
