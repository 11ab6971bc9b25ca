// The proxy that a WinHTTP session is given for one address, picked from a proxy list in the
// forms Windows' proxy settings and proxy scripts hand out; pure, so that it builds and is tested
// on every platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk::platform::win32 {

// `list` holds entries split by ';' or white space, each `[scheme=][http://][user[:password]@]
// host[:port]`: the first entry for the address's scheme ("https=" or "http="), else the first
// without one. What WinHTTP takes as a session's proxy comes back: `host[:port]`, without the
// user part, which WinHTTP would take for a host name (and a password must not reach an error
// text). Nothing: no entry applies, and the address goes direct.
std::optional<std::wstring> proxy_for_scheme(std::wstring_view list, bool https);

// The host and port of a proxy as proxy_for_scheme gives it (port 80 when it names none);
// nothing when the port is not a port.
struct ProxyServer {
  std::wstring host;
  unsigned short port = 80;
};
std::optional<ProxyServer> split_proxy(std::wstring_view proxy);

}  // namespace zelk::platform::win32
