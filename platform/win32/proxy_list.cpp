// The proxy lists of Windows' proxy settings, read as WinHTTP on Windows reads them: Wine's
// WinHTTP takes a session's proxy as one `host:port` only, so the list is resolved here.
#include "platform/win32/proxy_list.h"

#include <cwctype>
#include <vector>

namespace zelk::platform::win32 {

namespace {

bool same_letters(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

std::vector<std::wstring_view> entries(std::wstring_view list) {
  std::vector<std::wstring_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] != L';' && !std::iswspace(list[i])) continue;
    if (i > start) out.push_back(list.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

// The server part of an entry as a session takes it; nothing when it is not a usable proxy (one
// spoken to in TLS or SOCKS, which a WinHTTP session cannot use).
std::optional<std::wstring> server_of(std::wstring_view server) {
  if (const auto scheme_end = server.find(L"://"); scheme_end != std::wstring_view::npos) {
    if (!same_letters(server.substr(0, scheme_end), L"http")) return std::nullopt;
    server.remove_prefix(scheme_end + 3);
  }
  if (const auto at = server.rfind(L'@'); at != std::wstring_view::npos) server.remove_prefix(at + 1);
  while (!server.empty() && server.back() == L'/') server.remove_suffix(1);
  if (server.empty()) return std::nullopt;
  return std::wstring(server);
}

}  // namespace

std::optional<std::wstring> proxy_for_scheme(std::wstring_view list, bool https) {
  const std::wstring_view wanted = https ? L"https" : L"http";
  std::optional<std::wstring> general;
  for (std::wstring_view entry : entries(list)) {
    const auto equals = entry.find(L'=');
    if (equals == std::wstring_view::npos) {
      if (!general) general = server_of(entry);
      continue;
    }
    if (same_letters(entry.substr(0, equals), wanted)) {
      if (auto server = server_of(entry.substr(equals + 1))) return server;
    }
  }
  return general;
}

std::optional<ProxyServer> split_proxy(std::wstring_view proxy) {
  ProxyServer server;
  std::wstring_view port;
  bool has_port = false;
  if (proxy.starts_with(L'[')) {
    const auto close = proxy.find(L']');
    if (close == std::wstring_view::npos) return std::nullopt;
    server.host = proxy.substr(1, close - 1);
    const std::wstring_view rest = proxy.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(L':')) return std::nullopt;
      port = rest.substr(1);
      has_port = true;
    }
  } else if (const auto colon = proxy.rfind(L':'); colon != std::wstring_view::npos) {
    server.host = proxy.substr(0, colon);
    port = proxy.substr(colon + 1);
    has_port = true;
  } else {
    server.host = proxy;
  }
  if (server.host.empty()) return std::nullopt;
  if (has_port) {
    if (port.empty()) return std::nullopt;
    unsigned long value = 0;
    for (wchar_t c : port) {
      if (c < L'0' || c > L'9') return std::nullopt;
      value = value * 10 + static_cast<unsigned long>(c - L'0');
      if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    server.port = static_cast<unsigned short>(value);
  }
  return server;
}

}  // namespace zelk::platform::win32
