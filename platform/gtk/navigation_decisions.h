// The view's navigation decisions: each navigation goes to the core's navigation handler before
// its request leaves, with the facts WebKit gives (which frame, whether the user acted, which
// document started it); new-window requests go to the core's new-window handler (no second view
// is ever made). Facts that only the web process learns are found there by the navigation guard
// (navigation_guard_protocol.h).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/main_window.h"

typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitUserMessage WebKitUserMessage;
typedef struct _WebKitWebView WebKitWebView;

namespace zelk::platform::gtk {

class NavigationDecisions {
 public:
  struct Handlers {
    std::function<bool(const NavigationRequest&)> navigation;
    std::function<NavigationOutcome(const NavigationRequest&)> navigation_outcome;
    std::function<void(const std::string& url, bool user_gesture)> new_window;
    // Whether the top document at the address may play sound without the user's gesture.
    std::function<bool(const std::string& url)> sound_allowed;
  };

  // What was known about the latest navigation to an address: for the download it may bring.
  struct Facts {
    bool user_gesture = false;
    std::optional<bool> main_frame;
  };

  // `view` outlives this object.
  NavigationDecisions(WebKitWebView* view, Handlers handlers);
  NavigationDecisions(const NavigationDecisions&) = delete;
  NavigationDecisions& operator=(const NavigationDecisions&) = delete;

  // For "decide-policy" (`type` a WebKitPolicyDecisionType): true when the decision is taken
  // here, false to leave it to WebKit. `document_shown`: a document has been committed.
  bool decide(WebKitPolicyDecision* decision, int type, bool document_shown);

  // For "create" (window.open()).
  void create(WebKitNavigationAction* action);

  // A message from the web process: true when it was the navigation guard's.
  bool guard_message(WebKitUserMessage* message);
  // The web process ended: its guard with it.
  void web_process_ended();

  // A load of the main frame has started that the guard will probably stop: one of the
  // navigations waiting for it would not be let through from the main frame.
  bool main_load_may_be_stopped() const;

  std::optional<Facts> facts_for(const std::string& uri) const;

 private:
  struct Waiting {
    NavigationRequest request;  // frame and initiator still open
    bool main_never_proceeds = false;
  };

  void decide_navigation(WebKitPolicyDecision* decision, bool document_shown);
  void decide_now(WebKitPolicyDecision* decision, const NavigationRequest& request);
  // Lets the navigation go, with the engine's autoplay policy for the document it may bring.
  void use(WebKitPolicyDecision* decision, const NavigationRequest& request);
  void remember(const std::string& uri, bool user_gesture, std::optional<bool> main_frame);

  WebKitWebView* view_;
  Handlers handlers_;
  bool guard_ready_ = false;
  bool page_has_frames_ = false;  // as the guard last said
  std::map<std::uint64_t, Waiting> waiting_;
  std::uint64_t next_ = 0;
  std::deque<std::pair<std::string, Facts>> recent_;  // newest first
};

}  // namespace zelk::platform::gtk
