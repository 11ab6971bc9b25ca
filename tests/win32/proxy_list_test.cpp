// Which proxy of the user's proxy list a session is given for an address, and how a proxy's
// host and port are read: the forms Windows' settings and proxy scripts hand out.
#include <gtest/gtest.h>

#include <cwchar>
#include <optional>
#include <string>

#include "platform/win32/proxy_list.h"

namespace zelk::platform::win32 {
namespace {

TEST(ProxyList, TheEntryForTheSchemeWinsOverOneForEveryScheme) {
  struct Case {
    const wchar_t* list;
    std::optional<std::wstring> https;
    std::optional<std::wstring> http;
  };
  const Case cases[] = {
      {L"proxy.example:8080", L"proxy.example:8080", L"proxy.example:8080"},
      {L"http=web:80;https=secure:443", L"secure:443", L"web:80"},
      {L"HTTPS=secure:443", L"secure:443", std::nullopt},  // scheme names in any case
      {L"ftp=files:21;socks=sock:1080", std::nullopt, std::nullopt},
      {L"any:3128;https=secure:443", L"secure:443", L"any:3128"},
      // A proxy script's answer: the first of several, split by ';' or spaces.
      {L"first:1; second:2", L"first:1", L"first:1"},
      {L"first:1 second:2", L"first:1", L"first:1"},
      {L"http://web:80/", L"web:80", L"web:80"},
      // Proxies a session cannot speak to are passed over.
      {L"socks://sock:1080;plain:8080", L"plain:8080", L"plain:8080"},
      {L"https=https://secure:443", std::nullopt, std::nullopt},
      {L"https=", std::nullopt, std::nullopt},
      {L"", std::nullopt, std::nullopt},
      {L" ; ;", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxy_for_scheme(c.list, true), c.https) << "https, " << std::string(c.list, c.list + std::wcslen(c.list));
    EXPECT_EQ(proxy_for_scheme(c.list, false), c.http) << "http, " << std::string(c.list, c.list + std::wcslen(c.list));
  }
}

TEST(ProxyList, AUserAndPasswordNeverReachTheSessionsProxy) {
  const wchar_t* lists[] = {L"user:secret@proxy:8080", L"https=http://user:secret@proxy:8080",
                            L"http://us@er:secret@proxy:8080"};
  for (const wchar_t* list : lists) {
    const auto proxy = proxy_for_scheme(list, true);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(*proxy, L"proxy:8080");
  }
}

TEST(ProxyList, AProxysHostAndPort) {
  struct Case {
    const wchar_t* proxy;
    std::optional<std::pair<std::wstring, unsigned short>> server;
  };
  const Case cases[] = {
      {L"proxy:8080", std::pair{std::wstring(L"proxy"), 8080}},
      {L"proxy", std::pair{std::wstring(L"proxy"), 80}},
      {L"127.0.0.1:3128", std::pair{std::wstring(L"127.0.0.1"), 3128}},
      {L"[::1]:3128", std::pair{std::wstring(L"::1"), 3128}},
      {L"[::1]", std::pair{std::wstring(L"::1"), 80}},
      {L"proxy:", std::nullopt},
      {L"proxy:0", std::nullopt},
      {L"proxy:65536", std::nullopt},
      {L"proxy:80a", std::nullopt},
      {L":80", std::nullopt},
      {L"[::1", std::nullopt},
      {L"[::1]x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto server = split_proxy(c.proxy);
    const std::string shown(c.proxy, c.proxy + std::wcslen(c.proxy));
    ASSERT_EQ(server.has_value(), c.server.has_value()) << shown;
    if (!server) continue;
    EXPECT_EQ(server->host, c.server->first) << shown;
    EXPECT_EQ(server->port, c.server->second) << shown;
  }
}

}  // namespace
}  // namespace zelk::platform::win32
