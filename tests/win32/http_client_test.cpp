// The WinHTTP client against real HTTPS servers on localhost (tests/win32/https_test.sh starts
// them and trusts their authority for the run): what it sends and reads, bodies in pieces, which
// redirects it takes, the certificates and names it refuses, the limits that end a slow or
// stalled answer, and the way the user's proxy settings send it (through tests/win32/
// https_proxy.py's loopback proxies, which the script starts too).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/http_client.h"

namespace zelk::platform::win32 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Ports {
  int proxy = 0;    // forwards and records what it forwards
  int sign_in = 0;  // answers 407
  int good = 0;        // a certificate for localhost from the trusted test authority
  int other_ca = 0;    // a certificate for localhost from an authority nobody trusts
  int other_name = 0;  // a certificate from the trusted authority for another host name
  int plain = 0;       // plain HTTP
};

Ports ports() {
  Ports p;
  const char* text = std::getenv("ZELK_TEST_HTTPS_PORTS");
  if (text != nullptr) std::istringstream(text) >> p.good >> p.other_ca >> p.other_name >> p.plain;
  const char* proxies = std::getenv("ZELK_TEST_PROXY_PORTS");
  if (proxies != nullptr) std::istringstream(proxies) >> p.proxy >> p.sign_in;
  return p;
}

std::string https(int port, const std::string& path) { return "https://localhost:" + std::to_string(port) + path; }

std::atomic<bool> stop_flag{false};

std::unique_ptr<HttpClient> client(std::chrono::seconds stall = 60s) {
  HttpLimits limits;
  limits.stall = stall;
  return make_http_client(limits, [] { return stop_flag.load(); });
}

// The body the servers send for /large/N.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 251);
  return out;
}

class WinHttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(servers.good, 0) << "run through tests/win32/https_test.sh, which starts the servers";
  }
  std::string good(const std::string& path) const { return https(servers.good, path); }

  Ports servers = ports();
};

TEST_F(WinHttpClient, AGetSendsItsHeadersAndReturnsTheStatusAndBody) {
  // The server answers /head with 201 and the request's head as the body.
  auto response = client()->get({good("/head"),
                                 {{"X-Zelk-Device", "3f2c9a7e-device"},
                                  {"Accept", "application/json"},
                                  {"User-Agent", "zelk-desktop-updater/0.2.3"}},
                                 std::nullopt,
                                 std::nullopt,
                                 {}});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 201);
  const std::string& head = response->body;
  EXPECT_TRUE(head.starts_with("GET /head HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nX-Zelk-Device: 3f2c9a7e-device\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nAccept: application/json\r\n"), std::string::npos) << head;
  // The caller's User-Agent instead of the session's, once.
  const auto agent = head.find("\r\nUser-Agent: zelk-desktop-updater/0.2.3\r\n");
  EXPECT_NE(agent, std::string::npos) << head;
  EXPECT_EQ(head.find("User-Agent:", agent + 3), std::string::npos) << head;

  // A device without an identifier sends the header empty.
  auto empty = client()->get({good("/head"), {{"X-Zelk-Device", ""}}, std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_NE(empty->body.find("\r\nX-Zelk-Device:"), std::string::npos) << empty->body;

  // Any status is an answer, with its body.
  auto missing = client()->get({good("/missing"), {}, std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "not here");

  // No newer release: 204 without a length on a connection the server keeps open is complete
  // at once (the server would hold it for 30 s).
  const auto asked = Clock::now();
  auto no_content = client()->get({good("/no-content"), {}, std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(no_content) << no_content.error();
  EXPECT_EQ(no_content->status, 204);
  EXPECT_TRUE(no_content->body.empty());
  EXPECT_LT(Clock::now() - asked, 10s);
}

TEST_F(WinHttpClient, ALargeBodyArrivesWhole) {
  constexpr std::size_t kSize = 5'000'123;
  const std::string expected = pattern(kSize);

  auto kept = client()->get({good("/large/" + std::to_string(kSize)), {}, std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->status, 200);
  EXPECT_TRUE(kept->body == expected) << "a body of " << kept->body.size() << " bytes differs";

  // Handed on in pieces as it arrives, none of it kept by the client.
  std::string pieces;
  int count = 0;
  auto handed = client()->get({good("/large/" + std::to_string(kSize)), {}, kSize, std::nullopt,
                               [&](std::string_view piece) {
                                 pieces.append(piece);
                                 ++count;
                                 return true;
                               }});
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_TRUE(handed->body.empty());
  EXPECT_GT(count, 1);
  EXPECT_TRUE(pieces == expected) << "the pieces make " << pieces.size() << " bytes, not the body";

  // In chunks, without a length.
  auto chunked = client()->get({good("/chunked/" + std::to_string(kSize)), {}, kSize, std::nullopt, {}});
  ASSERT_TRUE(chunked) << chunked.error();
  EXPECT_TRUE(chunked->body == expected) << "a chunked body of " << chunked->body.size() << " bytes differs";
}

TEST_F(WinHttpClient, ABodyPastItsLimitOrRefusedByTheSinkFails) {
  std::size_t seen = 0;
  auto limited = client()->get({good("/large/3000000"), {}, std::size_t{1} << 20, std::nullopt, [&](std::string_view piece) {
                                  seen += piece.size();
                                  return true;
                                }});
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind, platform::ErrorKind::TooLarge) << limited.error();
  EXPECT_LE(seen, std::size_t{1} << 20);

  auto kept = client()->get({good("/large/3000000"), {}, std::size_t{1} << 20, std::nullopt, {}});
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().kind, platform::ErrorKind::TooLarge) << kept.error();

  auto refused = client()->get({good("/large/100000"), {}, std::nullopt, std::nullopt, [](std::string_view) { return false; }});
  EXPECT_FALSE(refused);
}

TEST_F(WinHttpClient, RedirectsAreFollowedOnlyToHttps) {
  // Absolute to https, then relative: the last server sees the device identifier still.
  auto followed = client()->get({good("/redirect/https"), {{"X-Zelk-Device", "abc"}}, std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->status, 201);
  EXPECT_TRUE(followed->body.starts_with("GET /head HTTP/1.1\r\n")) << followed->body;
  EXPECT_NE(followed->body.find("\r\nX-Zelk-Device: abc\r\n"), std::string::npos) << followed->body;

  auto beside = client()->get({good("/redirect/query?back=/elsewhere/"), {}, std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(beside) << beside.error();
  EXPECT_TRUE(beside->body.starts_with("GET /head HTTP/1.1\r\n")) << beside->body;

  // To plain http: refused, and nothing goes out in clear. (The plain server counts what
  // reaches it; one request is asked of it directly.)
  auto direct = client()->get(
      {"http://localhost:" + std::to_string(servers.plain) + "/", {}, std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->body, "in clear");
  auto clear = client()->get({good("/redirect/http"), {{"X-Zelk-Device", "abc"}}, std::nullopt, std::nullopt, {}});
  EXPECT_FALSE(clear);
  auto plain_requests = client()->get({good("/plain-requests"), {}, std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(plain_requests) << plain_requests.error();
  EXPECT_EQ(plain_requests->body, "1");

  // A redirect to itself ends at the limit.
  auto loop = client()->get({good("/redirect/loop"), {}, std::nullopt, std::nullopt, {}});
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().message.find("too many redirects"), std::string::npos) << loop.error();
}

TEST_F(WinHttpClient, ServersWithoutAValidCertificateForTheirNameAreRefused) {
  struct Case {
    const char* what;
    std::string url;
  };
  const Case cases[] = {
      {"a certificate from an authority nobody trusts", https(servers.other_ca, "/")},
      {"a trusted certificate for another name", https(servers.other_name, "/")},
  };
  for (const auto& c : cases) {
    auto response = client()->get({c.url, {{"X-Zelk-Device", "abc"}}, std::nullopt, std::nullopt, {}});
    EXPECT_FALSE(response) << c.what << ": answered " << response->status;
  }
  // Refused before the request went out: no device identifier reached either server.
  auto untrusted_requests = client()->get({good("/untrusted-requests"), {}, std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(untrusted_requests) << untrusted_requests.error();
  EXPECT_EQ(untrusted_requests->body, "0");
}

TEST_F(WinHttpClient, TheLimitsEndASlowOrStalledAnswer) {
  struct Case {
    const char* what;
    std::string path;
    std::chrono::seconds stall;
    std::optional<std::chrono::seconds> time_limit;
    std::chrono::seconds within;
  };
  // A byte every 100 ms keeps the stall limit content: only the request's time limit ends it.
  // The servers would go on for 30 s.
  const Case cases[] = {
      {"a trickle past the time limit", "/trickle", 60s, 2s, 15s},
      {"a stalled answer", "/stall", 1s, std::nullopt, 15s},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    auto response = client(c.stall)->get({good(c.path), {}, std::nullopt, c.time_limit, {}});
    const auto took = Clock::now() - start;
    EXPECT_FALSE(response) << c.what;
    EXPECT_LT(took, c.within) << c.what;
  }
}

TEST_F(WinHttpClient, StoppingTheProgramEndsATransfer) {
  const char* paths[] = {"/trickle", "/stall"};
  for (const char* path : paths) {
    std::thread stopper([] {
      std::this_thread::sleep_for(300ms);
      stop_flag = true;
    });
    const auto start = Clock::now();
    auto response = client()->get({good(path), {}, std::nullopt, std::nullopt, {}});
    const auto took = Clock::now() - start;
    stopper.join();
    stop_flag = false;
    EXPECT_FALSE(response) << path;
    EXPECT_LT(took, 10s) << path;  // the servers would go on for 30 s
  }
}


// The user's proxy settings as Internet Settings keeps them (the value the settings dialog
// writes), set for one test and put back as they were.
class UserProxySettings {
 public:
  static constexpr DWORD kDirect = 1, kManual = 2, kScript = 4, kDetect = 8;

  UserProxySettings(DWORD flags, const std::string& proxy, const std::string& bypass = "",
                    const std::string& script = "") {
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
    DWORD size = 0;
    if (RegQueryValueExW(key_, kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      saved_.resize(size);
      had_ = RegQueryValueExW(key_, kValue, nullptr, nullptr, saved_.data(), &size) == ERROR_SUCCESS;
      saved_.resize(size);
    }
    std::vector<BYTE> blob;
    auto number = [&](DWORD n) {
      for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(n >> (8 * i)));
    };
    auto text = [&](const std::string& t) {
      number(static_cast<DWORD>(t.size()));
      blob.insert(blob.end(), t.begin(), t.end());
    };
    number(0x46);  // the settings' version
    number(++counter_);
    number(flags);
    text(proxy);
    text(bypass);
    text(script);
    blob.resize(blob.size() + 32);
    written_ = RegSetValueExW(key_, kValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
  }
  ~UserProxySettings() {
    if (had_)
      RegSetValueExW(key_, kValue, 0, REG_BINARY, saved_.data(), static_cast<DWORD>(saved_.size()));
    else
      RegDeleteValueW(key_, kValue);
    RegCloseKey(key_);
  }
  UserProxySettings(const UserProxySettings&) = delete;
  UserProxySettings& operator=(const UserProxySettings&) = delete;
  bool written() const { return written_; }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  static constexpr const wchar_t* kValue = L"DefaultConnectionSettings";
  static inline DWORD counter_ = 0;
  HKEY key_ = nullptr;
  bool had_ = false;
  bool written_ = false;
  std::vector<BYTE> saved_;
};

class WinHttpProxy : public WinHttpClient {
 protected:
  void SetUp() override {
    WinHttpClient::SetUp();
    ASSERT_NE(servers.proxy, 0) << "run through tests/win32/https_test.sh, which starts the proxies";
    record();  // whatever an earlier test left
  }
  std::string proxy() const { return "127.0.0.1:" + std::to_string(servers.proxy); }
  std::string sign_in() const { return "127.0.0.1:" + std::to_string(servers.sign_in); }
  std::string script(const char* name) const {
    return "http://127.0.0.1:" + std::to_string(servers.proxy) + "/" + name;
  }
  std::string tunnel() const { return "CONNECT localhost:" + std::to_string(servers.good) + "\n"; }

  // What the proxies were asked to forward since the last look (asked of the recording proxy as
  // a server, straight).
  std::string record() const {
    UserProxySettings direct(UserProxySettings::kDirect, "");
    auto seen = client()->get({"http://127.0.0.1:" + std::to_string(servers.proxy) + "/record", {}, std::nullopt,
                               std::nullopt, {}});
    EXPECT_TRUE(seen) << seen.error();
    return seen ? seen->body : std::string();
  }
};

TEST_F(WinHttpProxy, AnUpdateCheckGoesTheWayTheUsersSettingsSendIt) {
  using S = UserProxySettings;
  struct Case {
    const char* what;
    DWORD flags;
    std::string proxy, bypass, script;
    bool through;  // the proxy sees the tunnel
  };
  const std::string unused = "127.0.0.1:" + std::to_string(servers.plain);
  const Case cases[] = {
      {"the manual proxy", S::kDirect | S::kManual, proxy(), "", "", true},
      {"the manual proxy for https of a list per scheme", S::kDirect | S::kManual, "http=" + unused + ";https=" + proxy(),
       "", "", true},
      {"a bypass list that does not name the host", S::kDirect | S::kManual, proxy(), "*.example.test;10.*", "", true},
      {"the host in the bypass list", S::kDirect | S::kManual, proxy(), "example.test;localhost", "", false},
      {"<local> in the bypass list (a name without a dot)", S::kDirect | S::kManual, proxy(), "<local>", "", false},
      {"a manual proxy switched off", S::kDirect, proxy(), "", "", false},
      {"no proxy at all", S::kDirect, "", "", "", false},
      {"a proxy script that names the proxy", S::kDirect | S::kScript, "", "", script("proxy.pac"), true},
      {"a proxy script that says direct, over a manual proxy", S::kDirect | S::kManual | S::kScript, proxy(), "",
       script("direct.pac"), false},
      {"a proxy script that cannot be fetched: the manual proxy", S::kDirect | S::kManual | S::kScript, proxy(), "",
       script("missing.pac"), true},
      {"a proxy script that cannot be fetched and no manual proxy", S::kDirect | S::kScript, "", "",
       script("missing.pac"), false},
      {"automatic detection that finds nothing", S::kDirect | S::kDetect, "", "", "", false},
  };
  for (const auto& c : cases) {
    UserProxySettings settings(c.flags, c.proxy, c.bypass, c.script);
    ASSERT_TRUE(settings.written()) << c.what;
    const auto start = Clock::now();
    auto response = client()->get({good("/head"), {{"X-Zelk-Device", "abc"}}, std::nullopt, 15s, {}});
    const auto took = Clock::now() - start;
    ASSERT_TRUE(response) << c.what << ": " << response.error();
    EXPECT_EQ(response->status, 201) << c.what;
    EXPECT_NE(response->body.find("\r\nX-Zelk-Device: abc\r\n"), std::string::npos) << c.what;
    EXPECT_LT(took, 10s) << c.what;
    EXPECT_EQ(record(), c.through ? tunnel() : "") << c.what;
  }

  // Each address of a redirect goes its own way: both through the proxy here.
  UserProxySettings settings(S::kDirect | S::kManual, proxy());
  auto followed = client()->get({good("/redirect/https"), {}, std::nullopt, 15s, {}});
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->status, 201);
  EXPECT_EQ(record(), tunnel() + tunnel() + tunnel());
}

TEST_F(WinHttpProxy, AProxyThatAsksForSignInEndsTheRequestAtOnce) {
  struct Case {
    const char* what;
    std::string proxy;
    std::string url;
    std::string asked;  // a line of the proxy's record
  };
  const std::string plain = "http://localhost:" + std::to_string(servers.plain) + "/";
  const Case cases[] = {
      {"a tunnel for https", sign_in(), good("/head"), "407 " + tunnel()},
      {"plain http", sign_in(), plain, "407 GET " + plain + "\n"},
      // The user's name and password in the settings are neither sent nor shown.
      {"a proxy written with a user and password", "user:secret@" + sign_in(), good("/head"), "407 " + tunnel()},
  };
  for (const auto& c : cases) {
    UserProxySettings settings(UserProxySettings::kDirect | UserProxySettings::kManual, c.proxy);
    const auto start = Clock::now();
    auto response = client()->get({c.url, {}, std::nullopt, 60s, {}});
    const auto took = Clock::now() - start;
    ASSERT_FALSE(response) << c.what << ": answered " << response->status;
    EXPECT_EQ(response.error().message, "HTTP transfer failed: the proxy asks for sign-in (407)") << c.what;
    EXPECT_LT(took, 10s) << c.what;
    // Asked once, not again and again: Wine's WinHTTP reports a refused tunnel as a TLS failure,
    // and the client then asks the proxy itself, once.
    const std::string seen = record();
    std::size_t asks = 0;
    for (std::size_t at = seen.find(c.asked); at != std::string::npos; at = seen.find(c.asked, at + 1)) ++asks;
    EXPECT_GE(asks, 1u) << c.what << ": " << seen;
    EXPECT_LE(asks, 2u) << c.what << ": " << seen;
    EXPECT_EQ(asks * c.asked.size(), seen.size()) << c.what << ": " << seen;
  }
}

TEST_F(WinHttpProxy, AFailureThroughAProxyDoesNotShowItsAddress) {
  // Nothing listens on port 1: a proxy that cannot be reached.
  const std::string unreachable = "user:secret@127.0.0.1:1";
  UserProxySettings settings(UserProxySettings::kDirect | UserProxySettings::kManual, unreachable);
  auto response = client()->get({good("/head"), {}, std::nullopt, 15s, {}});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message.find("secret"), std::string::npos) << response.error();
  EXPECT_EQ(response.error().message.find("127.0.0.1"), std::string::npos) << response.error();
}

}  // namespace
}  // namespace zelk::platform::win32
