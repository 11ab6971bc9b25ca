// Trust in the test certificate authority of test and demo builds, on top of the system's: a
// main-frame load that fails on certificate errors is retried once its certificate is found to
// chain to that authority for the address's host. Release builds have no such authority and
// keep the system's trust only.
#pragma once

#include <set>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/result.h"

typedef struct _GTlsCertificate GTlsCertificate;
typedef struct _WebKitWebContext WebKitWebContext;

namespace zelk::platform::gtk {

// Whether `certificate` chains to `authority` and names `host`. An absent authority trusts
// nothing (GLib would check only the identity).
Status verify_certificate(GTlsCertificate* certificate, GTlsCertificate* authority, const std::string& host);

class TestCaTrust {
 public:
  // `ca_file` empty: nothing beyond the system's trust.
  explicit TestCaTrust(std::string ca_file);

  bool enabled() const { return !ca_file_.empty(); }

  // For `load-failed-with-tls-errors`: true when the certificate is trusted through the test
  // authority; it is then allowed for the host of `uri` and the caller loads `uri` again.
  // false leaves the failure to WebKit.
  bool allow_if_trusted(WebKitWebContext* context, const char* uri, GTlsCertificate* certificate);

 private:
  GTlsCertificate* authority();

  std::string ca_file_;
  GObjectPtr<GTlsCertificate> authority_;
  bool loaded_ = false;
  // Hosts already allowed: a second failure there is not retried again, so a certificate that
  // WebKit still refuses cannot make a reload loop.
  std::set<std::string> allowed_hosts_;
};

}  // namespace zelk::platform::gtk
