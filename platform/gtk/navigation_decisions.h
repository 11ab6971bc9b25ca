// The view's navigation decisions: which navigations are the top document's (those go to the
// core's navigation handler), new-window requests (to the core's new-window handler; no second
// view is ever made), and the main document's response check.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/gobject_ptr.h"

typedef struct _GCancellable GCancellable;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitWebView WebKitWebView;

namespace zelk::platform::gtk {

class NavigationDecisions {
 public:
  using NavigationHandler = std::function<bool(const std::string& url)>;
  using NewWindowHandler = std::function<void(const std::string& url)>;

  // `view` outlives this object.
  NavigationDecisions(WebKitWebView* view, NavigationHandler navigation, NewWindowHandler new_window);
  // Navigations still waiting are refused.
  ~NavigationDecisions();
  NavigationDecisions(const NavigationDecisions&) = delete;
  NavigationDecisions& operator=(const NavigationDecisions&) = delete;

  // For "decide-policy" (`type` a WebKitPolicyDecisionType): true when the decision is taken
  // (now or later) here, false to leave it to WebKit. `document_shown`: a document has been
  // committed in the view.
  bool decide(WebKitPolicyDecision* decision, int type, bool document_shown);

  // For "create" (window.open()).
  void create(WebKitNavigationAction* action);

 private:
  // A top-level-or-not question about one navigation, open until the frame count arrives or
  // the wait ends.
  struct Pending {
    GObjectPtr<WebKitPolicyDecision> decision;
    std::string uri;
    GObjectPtr<GCancellable> cancellable;
    unsigned timeout = 0;  // the wait's source; 0 once it has run
  };

  void ask(WebKitPolicyDecision* decision, std::string uri, bool document_shown);
  void settle(std::uint64_t id, std::optional<bool> only_top_frame);
  void decide_top_level(WebKitPolicyDecision* decision, const std::string& uri);
  void check_main_response(WebKitPolicyDecision* decision, const std::string& uri);

  WebKitWebView* view_;
  NavigationHandler navigation_;
  NewWindowHandler new_window_;
  std::shared_ptr<bool> alive_;  // main thread only: false once this object is gone
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t next_ = 0;
  std::string last_allowed_top_;  // the last address the navigation handler let through
};

}  // namespace zelk::platform::gtk
