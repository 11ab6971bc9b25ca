// The user's proxy settings (Internet Settings' DefaultConnectionSettings, as
// WinHttpGetIEProxyConfigForCurrentUser reads them), applied per request. A session opened with
// WINHTTP_ACCESS_TYPE_DEFAULT_PROXY ignores them; WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY follows
// them from Windows 8.1 on but is taken and ignored by Wine (which goes direct), so no test
// could tell it from the default: this reading works on every Windows and on Wine alike.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include "platform/win32/proxy.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/win32/proxy_list.h"

namespace zelk::platform::win32 {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWaitStep = std::chrono::milliseconds(50);

// Runs `work` on a thread of its own and waits for it at most `limit`. A thread given up on
// ends by itself (its own time limits end its waits) and touches nothing but what it owns.
template <typename T, typename Work>
std::optional<T> run_bounded(Work work, std::chrono::milliseconds limit, const std::function<bool()>& abort) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<T> result;
    bool finished = false;
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, work = std::move(work)]() mutable {
      std::optional<T> result;
      try {
        result = work();
      } catch (...) {
      }
      {
        std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
        shared->finished = true;
      }
      shared->done.notify_all();
    }).detach();
  } catch (...) {
    return std::nullopt;
  }
  const auto deadline = Clock::now() + limit;
  std::unique_lock lock(shared->mutex);
  while (!shared->finished) {
    if (Clock::now() >= deadline) return std::nullopt;
    lock.unlock();
    if (abort && abort()) return std::nullopt;
    lock.lock();
    shared->done.wait_for(lock, kWaitStep, [&] { return shared->finished; });
  }
  return std::move(shared->result);
}

std::wstring take(LPWSTR& text) {
  std::wstring out = text != nullptr ? std::wstring(text) : std::wstring();
  if (text != nullptr) GlobalFree(text);
  text = nullptr;
  return out;
}

struct UserSettings {
  bool auto_detect = false;
  std::wstring script;  // a proxy script's address
  std::wstring proxy;   // the manual proxy list
  std::wstring bypass;
};

std::optional<UserSettings> read_settings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  UserSettings settings;
  settings.auto_detect = config.fAutoDetect != FALSE;
  settings.script = take(config.lpszAutoConfigUrl);
  settings.proxy = take(config.lpszProxy);
  settings.bypass = take(config.lpszProxyBypass);
  return settings;
}

// What automatic detection or the script says for `url`; nothing when it fails.
std::optional<ProxyRoute> discover(const std::wstring& url, bool https, const UserSettings& settings,
                                   DWORD timeout_ms) {
  HINTERNET session = WinHttpOpen(L"ZELK Desktop", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) return std::nullopt;
  const int ms = static_cast<int>(timeout_ms);
  WinHttpSetTimeouts(session, ms, ms, ms, ms);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (settings.auto_detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!settings.script.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = settings.script.c_str();
  }
  // The script's server is not answered with the user's logon.
  options.fAutoLogonIfChallenged = FALSE;
  WINHTTP_PROXY_INFO info{};
  std::optional<ProxyRoute> route;
  if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
    const std::wstring proxies = take(info.lpszProxy);
    const std::wstring bypass = take(info.lpszProxyBypass);
    route.emplace();
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
      if (auto proxy = proxy_for_scheme(proxies, https)) route = ProxyRoute{std::move(*proxy), bypass};
    }
  }
  WinHttpCloseHandle(session);
  return route;
}

}  // namespace

ProxyRoute find_proxy(const std::wstring& url, bool https, std::chrono::milliseconds limit,
                      const std::function<bool()>& abort) {
  const auto settings = read_settings();
  if (!settings) return {};
  if (settings->auto_detect || !settings->script.empty()) {
    const auto timeout = static_cast<DWORD>(std::max<long long>(limit.count(), 1));
    auto discovered = run_bounded<ProxyRoute>([url, https, s = *settings, timeout] { return discover(url, https, s, timeout); },
                                              limit, abort);
    if (discovered) return std::move(*discovered);
  }
  if (auto proxy = proxy_for_scheme(settings->proxy, https)) return {std::move(*proxy), settings->bypass};
  return {};
}

bool asks_for_sign_in(const std::wstring& proxy, const std::wstring& host, unsigned short port,
                      std::chrono::milliseconds limit, const std::function<bool()>& abort) {
  const auto server = split_proxy(proxy);
  if (!server) return false;
  const DWORD timeout_ms = static_cast<DWORD>(std::max<long long>(limit.count(), 1));
  auto status = run_bounded<int>(
      [server = *server, host, port, timeout_ms]() -> int {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
        int status = 0;
        ADDRINFOW hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        ADDRINFOW* found = nullptr;
        const std::wstring service = std::to_wstring(server.port);
        if (GetAddrInfoW(server.host.c_str(), service.c_str(), &hints, &found) == 0) {
          for (ADDRINFOW* at = found; at != nullptr && status == 0; at = at->ai_next) {
            SOCKET s = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
            if (s == INVALID_SOCKET) continue;
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
            setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
            if (connect(s, at->ai_addr, static_cast<int>(at->ai_addrlen)) == 0) {
              // Update servers have ASCII names; a proxy would not take any other letter anyway.
              const bool literal6 = host.find(L':') != std::wstring::npos;
              std::string authority(literal6 ? "[" : "");
              for (wchar_t c : host) authority.push_back(c < 0x80 ? static_cast<char>(c) : '?');
              if (literal6) authority.push_back(']');
              authority.push_back(':');
              authority.append(std::to_string(port));
              const std::string ask = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
              if (send(s, ask.data(), static_cast<int>(ask.size()), 0) == static_cast<int>(ask.size())) {
                std::string reply;
                char buffer[512];
                while (reply.find("\r\n") == std::string::npos && reply.size() < 4096) {
                  const int got = recv(s, buffer, sizeof buffer, 0);
                  if (got <= 0) break;
                  reply.append(buffer, static_cast<std::size_t>(got));
                }
                // "HTTP/1.x NNN reason"
                const auto space = reply.find(' ');
                if (reply.starts_with("HTTP/") && space != std::string::npos && reply.size() >= space + 4)
                  status = std::atoi(reply.substr(space + 1, 3).c_str());
              }
            }
            closesocket(s);
          }
          FreeAddrInfoW(found);
        }
        WSACleanup();
        return status;
      },
      limit, abort);
  return status && *status == 407;
}

}  // namespace zelk::platform::win32
