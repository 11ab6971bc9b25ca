// The view's navigation decisions.
//
// WebKit asks for a decision on every navigation, of the main frame and of frames inside the
// page alike, and does not say which frame navigates, nor which document started it. A
// navigation whose fate does not depend on that is decided at once. The others are let go with
// the core's answer for every possibility sent ahead to the web process, where the navigation
// guard sees the request before it leaves and stops it if the answer for the frame that sends
// it says so (navigation_guard_protocol.h). On a page without frames a followed link or a
// submitted form is the top document's and is decided at once. Without a running guard the
// navigations that need it are refused: nothing is let through on a guess.
#include "platform/gtk/navigation_decisions.h"

#include <webkit2/webkit2.h>

#include <utility>

#include "platform/gtk/navigation_guard_protocol.h"

namespace zelk::platform::gtk {

namespace {

// Enough for the navigations of one moment; older ones whose request never came are dropped.
constexpr std::size_t kMaxWaiting = 64;
constexpr std::size_t kMaxRecent = 32;

std::optional<std::string> header(WebKitURIRequest* request, const char* name) {
  SoupMessageHeaders* headers = request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string uri_of(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

}  // namespace

NavigationDecisions::NavigationDecisions(WebKitWebView* view, Handlers handlers)
    : view_(view), handlers_(std::move(handlers)) {}

bool NavigationDecisions::decide(WebKitPolicyDecision* decision, int type, bool document_shown) {
  switch (static_cast<WebKitPolicyDecisionType>(type)) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      decide_navigation(decision, document_shown);
      return true;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      webkit_policy_decision_ignore(decision);
      create(action);
      return true;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE;
      const std::string uri = uri_of(webkit_response_policy_decision_get_request(response));
      const bool gesture = facts_for(uri).value_or(Facts{}).user_gesture;
      remember(uri, gesture, main_frame);
      return false;  // WebKit's own handling: show what it can show, download the rest
    }
  }
  return false;
}

void NavigationDecisions::create(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const bool gesture = action != nullptr && webkit_navigation_action_is_user_gesture(action) != FALSE;
  if (handlers_.new_window) handlers_.new_window(uri_of(request), gesture);
}

void NavigationDecisions::decide_navigation(WebKitPolicyDecision* decision, bool document_shown) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* uri_request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;

  NavigationRequest request;
  request.url = uri_of(uri_request);
  request.user_gesture = action != nullptr && webkit_navigation_action_is_user_gesture(action) != FALSE;
  request.redirect = action != nullptr && webkit_navigation_action_is_redirect(action) != FALSE;
  const WebKitNavigationType type =
      action != nullptr ? webkit_navigation_action_get_navigation_type(action) : WEBKIT_NAVIGATION_TYPE_OTHER;
  const bool repeated = type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || type == WEBKIT_NAVIGATION_TYPE_RELOAD;
  if (repeated) {
    // A step in the history or a reload goes back to a page that was let in; no document starts
    // it anew (the request it repeats may still name the one that once did).
    request.initiator = NavigationInitiator::NoDocument;
  } else {
    request.referrer = header(uri_request, "Referer");
    if (auto site = header(uri_request, "Sec-Fetch-Site")) request.initiator = guard::initiator_from_fetch_site(*site);
  }

  // Before the first document there is no frame but the main one.
  if (!document_shown) {
    remember(request.url, request.user_gesture, true);
    decide_now(decision, request);
    return;
  }
  // A redirected request already carries the facts the web process put on it.
  if (auto dest = header(uri_request, "Sec-Fetch-Dest")) {
    const guard::Destination destination = guard::destination_from_fetch_dest(*dest);
    if (destination != guard::Destination::Other) {
      request.main_frame = destination == guard::Destination::TopDocument;
      remember(request.url, request.user_gesture, request.main_frame);
      decide_now(decision, request);
      return;
    }
  }
  // A followed link, a submitted form, a reload or a step in the history, on a page without
  // frames, can only be the top document's.
  if (guard_ready_ && !page_has_frames_ && type != WEBKIT_NAVIGATION_TYPE_OTHER) {
    remember(request.url, request.user_gesture, true);
    decide_now(decision, request);
    return;
  }
  remember(request.url, request.user_gesture, std::nullopt);

  std::uint16_t proceed = 0;
  bool carried_out = false;  // some possibility would have the core act (hand the address over)
  bool main_proceeds = false;
  for (const bool main_frame : {true, false}) {
    for (const NavigationInitiator initiator : guard::kInitiators) {
      NavigationRequest possible = request;
      possible.main_frame = main_frame;
      possible.initiator = repeated ? request.initiator : initiator;
      const NavigationOutcome outcome =
          handlers_.navigation_outcome ? handlers_.navigation_outcome(possible) : NavigationOutcome::Proceed;
      if (outcome == NavigationOutcome::Proceed) {
        proceed |= guard::row_bit(main_frame, initiator);
        if (main_frame) main_proceeds = true;
      }
      if (outcome == NavigationOutcome::HandOff) carried_out = true;
    }
  }
  if (proceed == guard::kAllRows) {
    use(decision, request);
    return;
  }
  if (proceed == 0 && !carried_out) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  if (!guard_ready_) {
    webkit_policy_decision_ignore(decision);
    return;
  }

  const std::uint64_t id = ++next_;
  waiting_.emplace(id, Waiting{.request = request, .main_never_proceeds = !main_proceeds});
  while (waiting_.size() > kMaxWaiting) waiting_.erase(waiting_.begin());
  // Sent before the decision: the web process handles both in this order.
  webkit_web_view_send_message_to_page(
      view_,
      webkit_user_message_new(guard::kExpectMessage,
                              g_variant_new(guard::kExpectFormat, static_cast<guint64>(id), request.url.c_str(),
                                            static_cast<guint16>(proceed))),
      nullptr, nullptr, nullptr);
  use(decision, request);
}

void NavigationDecisions::decide_now(WebKitPolicyDecision* decision, const NavigationRequest& request) {
  const bool allow = !handlers_.navigation || handlers_.navigation(request);
  if (allow) {
    use(decision, request);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

bool NavigationDecisions::guard_message(WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, guard::kReadyMessage) == 0) {
    guard_ready_ = true;
    return true;
  }
  if (g_strcmp0(name, guard::kFramesMessage) == 0) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE(guard::kFramesFormat)))
      page_has_frames_ = g_variant_get_boolean(parameters) != FALSE;
    return true;
  }
  if (g_strcmp0(name, guard::kDecidedMessage) != 0) return false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(guard::kDecidedFormat))) return true;
  guint64 id = 0;
  gboolean main_frame = FALSE;
  guint16 initiator = 0;
  gboolean stopped = FALSE;
  g_variant_get(parameters, guard::kDecidedFormat, &id, &main_frame, &initiator, &stopped);
  auto found = waiting_.find(id);
  if (found == waiting_.end()) return true;
  NavigationRequest request = std::move(found->second.request);
  waiting_.erase(found);
  request.main_frame = main_frame != FALSE;
  request.initiator = guard::initiator_from_code(initiator);
  remember(request.url, request.user_gesture, request.main_frame);
  // Stopped on the core's word: now the core carries its decision out.
  if (stopped && handlers_.navigation) (void)handlers_.navigation(request);
  return true;
}

void NavigationDecisions::web_process_ended() {
  guard_ready_ = false;
  page_has_frames_ = false;
  waiting_.clear();
}

bool NavigationDecisions::main_load_may_be_stopped() const {
  for (const auto& [id, waiting] : waiting_)
    if (waiting.main_never_proceeds) return true;
  return false;
}

// The policies take effect only for a document of the top frame; a frame's navigation, where
// it cannot be told apart, gets them too and the engine passes them over. Any page the core
// does not name keeps the view's default (sound only after a gesture).
void NavigationDecisions::use(WebKitPolicyDecision* decision, const NavigationRequest& request) {
  if (request.main_frame && handlers_.sound_allowed && handlers_.sound_allowed(request.url)) {
    g_autoptr(WebKitWebsitePolicies) policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    webkit_policy_decision_use_with_policies(decision, policies);
    return;
  }
  webkit_policy_decision_use(decision);
}

void NavigationDecisions::remember(const std::string& uri, bool user_gesture, std::optional<bool> main_frame) {
  recent_.push_front({uri, Facts{.user_gesture = user_gesture, .main_frame = main_frame}});
  while (recent_.size() > kMaxRecent) recent_.pop_back();
}

std::optional<NavigationDecisions::Facts> NavigationDecisions::facts_for(const std::string& uri) const {
  for (const auto& [address, facts] : recent_)
    if (address == uri) return facts;
  return std::nullopt;
}

}  // namespace zelk::platform::gtk
