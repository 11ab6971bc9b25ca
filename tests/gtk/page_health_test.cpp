// WebKit's, GIO's and libsoup's load errors as the core's failure kinds.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/page_health.h"

namespace zelk::platform::gtk {
namespace {

TEST(LoadFailureKinds, EveryErrorTheEngineGivesHasItsKind) {
  // One error as the engine reports it, with the kind it should become. `tls` says whether a
  // certificate was refused before the error came.
  struct Case {
    GQuark domain;
    int code;
    bool tls;
    LoadFailureKind expected;
  };
  // Codes are numbered separately within each domain, so a row needs both to name an error.
  // Several rows share a kind on purpose: a cancelled load counts as Cancelled whether WebKit or
  // GIO reports it, and a failed name lookup may come from the resolver's domain or from GIO's
  // general one.
  const std::vector<Case> cases = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false, LoadFailureKind::Cancelled},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, false, LoadFailureKind::Cancelled},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false,
       LoadFailureKind::Interrupted},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, false, LoadFailureKind::Interrupted},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, false, LoadFailureKind::NameNotResolved},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, false, LoadFailureKind::NameNotResolved},
      {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, false, LoadFailureKind::NameNotResolved},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, false, LoadFailureKind::ConnectionRefused},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, false, LoadFailureKind::ConnectionReset},
      {G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, false, LoadFailureKind::ConnectionReset},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, false, LoadFailureKind::TimedOut},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, false, LoadFailureKind::Network},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, false, LoadFailureKind::Network},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, false, LoadFailureKind::Tls},
      {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, false, LoadFailureKind::Tls},
      // A server that hangs up during the handshake is no certificate problem.
      {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, false, LoadFailureKind::ConnectionReset},
      {G_TLS_ERROR, G_TLS_ERROR_EOF, false, LoadFailureKind::ConnectionReset},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, false, LoadFailureKind::Network},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, false, LoadFailureKind::Other},
      // A certificate refused in load-failed-with-tls-errors, whatever error follows.
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, true, LoadFailureKind::Tls},
      {G_FILE_ERROR, G_FILE_ERROR_NOENT, false, LoadFailureKind::Other},
  };
  for (const auto& c : cases) {
    // Freed at the end of each turn by g_autoptr. The message is the same "x" in every row, so the
    // kind can only come from the domain, the code and the flag.
    g_autoptr(GError) error = g_error_new_literal(c.domain, c.code, "x");
    // Adds the domain's name and the code to a failure's output; without it, the rows of the table
    // would be hard to tell apart.
    SCOPED_TRACE(std::string(g_quark_to_string(c.domain)) + " " + std::to_string(c.code));
    EXPECT_EQ(load_failure_kind(error, c.tls), c.expected);
  }
  // A load can fail with no error object at hand. Null has to be accepted and counts as Other.
  EXPECT_EQ(load_failure_kind(nullptr, false), LoadFailureKind::Other);
}

}  // namespace
}  // namespace zelk::platform::gtk
