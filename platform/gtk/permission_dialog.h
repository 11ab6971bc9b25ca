// The page's permission requests: what a WebKit request asks for, and carrying out the core's
// answer, which may be to ask the user in a dialog of the program's own.
#pragma once

#include "platform/main_window.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;

namespace zelk::platform::gtk {

PermissionRequest describe_permission_request(WebKitPermissionRequest* request);

// Allows or denies `request`, or asks the user with `decision.prompt` in a dialog over `parent`
// without blocking the loop (no parent: denied). The request is answered exactly once; a
// dialog destroyed without an answer denies it.
void answer_permission_request(WebKitPermissionRequest* request, const PermissionDecision& decision,
                               GtkWindow* parent);

}  // namespace zelk::platform::gtk
