// The WinHTTP client against real HTTPS servers on localhost (tests/win32/https_test.sh starts
// them and trusts their authority for the run): what it sends and reads, bodies in pieces, which
// redirects it takes, the certificates and names it refuses, and the limits that end a slow or
// stalled answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win32/http_client.h"

namespace zelk::platform::win32 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Ports {
  int good = 0;        // a certificate for localhost from the trusted test authority
  int other_ca = 0;    // a certificate for localhost from an authority nobody trusts
  int other_name = 0;  // a certificate from the trusted authority for another host name
  int plain = 0;       // plain HTTP
};

Ports ports() {
  Ports p;
  const char* text = std::getenv("ZELK_TEST_HTTPS_PORTS");
  if (text != nullptr) std::istringstream(text) >> p.good >> p.other_ca >> p.other_name >> p.plain;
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

}  // namespace
}  // namespace zelk::platform::win32
