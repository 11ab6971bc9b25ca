// Trust in the test certificate authority of test and demo builds, on top of the system's.
#include "platform/gtk/tls.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace zelk::platform::gtk {

namespace {

std::string host_of(const char* uri) {
  if (uri == nullptr) return {};
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return {};
  const char* host = g_uri_get_host(parsed);
  return host != nullptr ? host : "";
}

}  // namespace

Status verify_certificate(GTlsCertificate* certificate, GTlsCertificate* authority, const std::string& host) {
  if (certificate == nullptr) return fail("no certificate");
  if (authority == nullptr) return fail("no test certificate authority");
  if (host.empty()) return fail("no host");
  auto identity = GObjectPtr<GSocketConnectable>::adopt(g_network_address_new(host.c_str(), 443));
  const GTlsCertificateFlags flags = g_tls_certificate_verify(certificate, identity.get(), authority);
  if (flags != 0) return fail("the certificate does not verify against the test authority");
  return ok();
}

TestCaTrust::TestCaTrust(std::string ca_file) : ca_file_(std::move(ca_file)) {}

GTlsCertificate* TestCaTrust::authority() {
  if (!loaded_) {
    loaded_ = true;
    if (enabled()) authority_ = GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(ca_file_.c_str(), nullptr));
  }
  return authority_.get();
}

bool TestCaTrust::allow_if_trusted(WebKitWebContext* context, const char* uri, GTlsCertificate* certificate) {
  if (!enabled() || context == nullptr) return false;
  const std::string host = host_of(uri);
  if (host.empty() || allowed_hosts_.contains(host)) return false;
  if (!verify_certificate(certificate, authority(), host)) return false;
  allowed_hosts_.insert(host);
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
  return true;
}

}  // namespace zelk::platform::gtk
