// The current user's proxy on Windows, for the HTTP client: which proxy an address goes through
// under the user's proxy settings, and whether a proxy asks for a sign-in where WinHTTP does not
// say so.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace zelk::platform::win32 {

// How one request reaches its server. No proxy: straight. Otherwise the session's proxy and its
// bypass list, which WinHTTP applies.
struct ProxyRoute {
  std::wstring proxy;   // host[:port]
  std::wstring bypass;  // the settings' list as it stands, `<local>` included
};

// The route for `url` under the user's settings: automatic detection or a proxy script first,
// then the manual proxy; straight when none applies, when the settings cannot be read, and
// when discovery fails or takes longer than `limit` (or `abort` answers true) without a manual
// proxy to fall back on. Runs the discovery on a thread of its own: the wait never exceeds
// `limit`, whatever the network does.
ProxyRoute find_proxy(const std::wstring& url, bool https, std::chrono::milliseconds limit,
                      const std::function<bool()>& abort);

// Whether `proxy` answers a tunnel to host:port with 407, asked once after a tunnel through it
// failed (Wine's WinHTTP reports a refused tunnel as a TLS failure). Waits at most `limit`.
bool asks_for_sign_in(const std::wstring& proxy, const std::wstring& host, unsigned short port,
                      std::chrono::milliseconds limit, const std::function<bool()>& abort);

}  // namespace zelk::platform::win32
