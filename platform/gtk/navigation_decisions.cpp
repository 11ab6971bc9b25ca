// The view's navigation decisions.
//
// WebKit asks for a decision on every navigation, of the main frame and of sub-frames alike,
// and does not say which frame is navigating. The navigation handler is for top-level
// navigations only: an embedded video in a sub-frame must not be sent to the system browser.
// So each navigation is settled in one of two ways:
//   - No document is shown yet, or the top document has no child frames (counted in the
//     isolated world, which page scripts cannot fool): the navigation is the main frame's, and
//     the handler decides before anything is requested.
//   - It has child frames (or the count does not come): an http(s) navigation proceeds, and the
//     handler decides when the response of the main frame's document arrives, so a top-level
//     navigation that the policy refuses still never shows; other schemes cannot be a
//     sub-frame's business and go to the handler at once.
#include "platform/gtk/navigation_decisions.h"

#include <webkit2/webkit2.h>

#include <string_view>
#include <utility>

#include "platform/gtk/bridge_scripts.h"

namespace zelk::platform::gtk {

namespace {

constexpr unsigned kFrameCountWaitMs = 1500;

std::string uri_of(WebKitPolicyDecision* decision) {
  WebKitURIRequest* request = nullptr;
  if (WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (action != nullptr) request = webkit_navigation_action_get_request(action);
  } else if (WEBKIT_IS_RESPONSE_POLICY_DECISION(decision)) {
    request = webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

bool is_http(std::string_view uri) {
  auto starts = [&](std::string_view prefix) {
    if (uri.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (g_ascii_tolower(uri[i]) != prefix[i]) return false;
    return true;
  };
  return starts("http:") || starts("https:");
}

}  // namespace

NavigationDecisions::NavigationDecisions(WebKitWebView* view, NavigationHandler navigation,
                                         NewWindowHandler new_window)
    : view_(view),
      navigation_(std::move(navigation)),
      new_window_(std::move(new_window)),
      alive_(std::make_shared<bool>(true)) {}

NavigationDecisions::~NavigationDecisions() {
  *alive_ = false;
  for (auto& [id, pending] : pending_) {
    if (pending.timeout != 0) g_source_remove(pending.timeout);
    g_cancellable_cancel(pending.cancellable.get());
    webkit_policy_decision_ignore(pending.decision.get());
  }
}

bool NavigationDecisions::decide(WebKitPolicyDecision* decision, int type, bool document_shown) {
  switch (static_cast<WebKitPolicyDecisionType>(type)) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      ask(decision, uri_of(decision), document_shown);
      return true;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      const std::string uri = uri_of(decision);
      webkit_policy_decision_ignore(decision);
      if (new_window_) new_window_(uri);
      return true;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
        check_main_response(decision, uri_of(decision));
        return true;
      }
      return false;  // WebKit's own handling: show what it can show, download the rest
    }
  }
  return false;
}

void NavigationDecisions::create(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (new_window_) new_window_(uri != nullptr ? uri : "");
}

void NavigationDecisions::ask(WebKitPolicyDecision* decision, std::string uri, bool document_shown) {
  // Before the first document is committed there are no frames to ask about.
  if (!is_http(uri) || !document_shown) {
    decide_top_level(decision, uri);
    return;
  }
  const std::uint64_t id = ++next_;
  Pending pending{.decision = retain(decision),
                  .uri = std::move(uri),
                  .cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new()),
                  .timeout = 0};
  struct Ask {
    std::shared_ptr<bool> alive;
    NavigationDecisions* self;
    std::uint64_t id;
  };
  pending.timeout = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kFrameCountWaitMs,
      [](gpointer data) -> gboolean {
        auto* ask = static_cast<Ask*>(data);
        if (*ask->alive) {
          auto found = ask->self->pending_.find(ask->id);
          if (found != ask->self->pending_.end()) found->second.timeout = 0;
          ask->self->settle(ask->id, std::nullopt);
        }
        return G_SOURCE_REMOVE;
      },
      new Ask{alive_, this, id}, [](gpointer data) { delete static_cast<Ask*>(data); });
  GCancellable* cancellable = pending.cancellable.get();
  pending_.emplace(id, std::move(pending));

  webkit_web_view_evaluate_javascript(
      view_, kFrameCountScript, -1, kBridgeWorld, nullptr, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
        g_autoptr(GError) error = nullptr;
        auto value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
        std::optional<bool> only_top;
        if (value && jsc_value_is_number(value.get())) only_top = jsc_value_to_int32(value.get()) == 0;
        if (*ask->alive) ask->self->settle(ask->id, only_top);
      },
      new Ask{alive_, this, id});
}

void NavigationDecisions::settle(std::uint64_t id, std::optional<bool> only_top_frame) {
  auto found = pending_.find(id);
  if (found == pending_.end()) return;
  Pending pending = std::move(found->second);
  pending_.erase(found);
  if (pending.timeout != 0) g_source_remove(pending.timeout);
  g_cancellable_cancel(pending.cancellable.get());

  if (only_top_frame.value_or(false)) {
    decide_top_level(pending.decision.get(), pending.uri);
  } else {
    // Perhaps a sub-frame's: decided when the main frame's response arrives.
    webkit_policy_decision_use(pending.decision.get());
  }
}

void NavigationDecisions::decide_top_level(WebKitPolicyDecision* decision, const std::string& uri) {
  const bool allow = !navigation_ || navigation_(uri);
  if (allow) {
    last_allowed_top_ = uri;
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

void NavigationDecisions::check_main_response(WebKitPolicyDecision* decision, const std::string& uri) {
  if (uri == last_allowed_top_) {
    webkit_policy_decision_use(decision);
    return;
  }
  decide_top_level(decision, uri);
}

}  // namespace zelk::platform::gtk
