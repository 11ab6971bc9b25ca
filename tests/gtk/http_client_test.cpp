// The libcurl client against a loopback server of the test's own: what it sends, and the limits
// that end a stalled transfer and an answer that is too large.
#include "platform/gtk/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "src/updater/exchange.h"

namespace zelk::platform::gtk {
namespace {

using updater::kMaxManifestBytes;

// Serves one connection: reads the request head, then runs `answer` on the socket.
class OneShotServer {
 public:
  // The socket is bound and listening before the thread starts, so a client may connect as soon as
  // the constructor returns, even if accept has not been reached. The thread uses the object
  // through this, so the server must stay where it was built.
  explicit OneShotServer(std::function<void(int fd)> answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    // The port was left at 0, which makes the system pick a free one; getsockname tells which, and
    // url() builds on it.
    socklen_t length = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      char buffer[8192];
      // The head may arrive in several pieces, so the search runs over all that has come so far,
      // until the blank line that ends it. A client that hangs up early ends the loop too.
      while (request_.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        request_.append(buffer, static_cast<std::size_t>(n));
      }
      answer_(fd);
      ::close(fd);
    });
  }
  // The shutdown wakes a thread still waiting in accept when no client ever came; accept then
  // fails and the thread returns, so the join cannot hang. The listener is closed after the join,
  // while no thread uses its number any more.
  ~OneShotServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The thread writes request_ without a lock, so it is joined before the text is handed out. The
  // call blocks until the one connection has been served, so it belongs after the client's
  // request.
  const std::string& request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  std::function<void(int)> answer_;
  int listener_ = -1;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

// Holds the connection open until the client gives up on it (or 20 s pass).
void wait_for_hang_up(int fd) {
  timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte;
  while (::read(fd, &byte, 1) > 0) {
  }
}

// One send may take just part of the text, so the rest is sent in further rounds. MSG_NOSIGNAL
// turns a client that has hung up into a false result; without it SIGPIPE would end the test
// program. The endless answers below use that result to stop.
bool send_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Set by a test's thread while the client polls it during a transfer, hence atomic. It is shared
// by the clients of all these tests, so whoever sets it must clear it again.
std::atomic<bool> stop_flag{false};

// The long default keeps the stall limit out of tests that are about something else.
std::unique_ptr<HttpClient> client(std::chrono::seconds stall = std::chrono::seconds(60)) {
  HttpLimits limits;
  limits.stall = stall;
  return make_http_client("", limits, [] { return stop_flag.load(); });
}

TEST(HttpTest, SendsTheHeadersAndReadsTheAnswer) {
  OneShotServer server([](int fd) {
    send_all(fd, "HTTP/1.1 201 Created\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  });
  // The fields are the address, the headers, the size limit, the time limit and the sink for
  // pieces of the body. Without a sink the body is collected in the response.
  auto response = client()->get({server.url("/v1/x?y=1"),
                                 {{"X-Zelk-Device", "abc-123"}, {"Accept", "application/json"}, {"User-Agent", "u/1"}},
                                 std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "hello");
  const std::string& request = server.request();
  EXPECT_TRUE(request.starts_with("GET /v1/x?y=1 HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nX-Zelk-Device: abc-123\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nAccept: application/json\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nUser-Agent: u/1\r\n"), std::string::npos) << request;
}

TEST(HttpTest, AnEmptyDeviceIdIsSentAsAnEmptyHeader) {
  OneShotServer server([](int fd) { send_all(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"); });
  auto response = client()->get({server.url("/"), {{"X-Zelk-Device", ""}}, std::nullopt, std::nullopt, {}});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 204);
  // libcurl takes "Name:" with nothing after it as a request to leave the header out, so an empty
  // value needs its special form "Name;". The check stops at the colon and leaves open whether a
  // space follows.
  EXPECT_NE(server.request().find("\r\nX-Zelk-Device:"), std::string::npos) << server.request();
}

TEST(HttpTest, AStalledTransferEnds) {
  OneShotServer server([](int fd) {
    // The head promises 100 bytes and 3 arrive, so the client has to go on waiting for the other
    // 97.
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    wait_for_hang_up(fd);
  });
  const auto start = std::chrono::steady_clock::now();
  auto response = client(std::chrono::seconds(1))->get({server.url("/"), {}, std::nullopt, std::nullopt, {}});
  EXPECT_FALSE(response);
  // libcurl measures the speed over whole seconds, so it takes a few; the server would wait 20.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
}

TEST(HttpTest, AnAnswerPastItsLimitFails) {
  OneShotServer server([](int fd) {
    // One byte past the limit, the smallest answer that must fail. The body is sent in full, so
    // the announced length and the real one agree.
    const std::size_t size = kMaxManifestBytes + 1;
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, '{'));
  });
  auto response = client()->get({server.url("/"), {}, kMaxManifestBytes, std::nullopt, {}});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, platform::ErrorKind::TooLarge) << response.error();
}

TEST(HttpTest, StoppingTheProgramEndsATransfer) {
  OneShotServer server([](int fd) {
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    wait_for_hang_up(fd);
  });
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop_flag = true;
  });
  const auto start = std::chrono::steady_clock::now();
  auto response = client()->get({server.url("/"), {}, std::nullopt, std::nullopt, {}});
  // The join comes before the reset: a late store by the stopper would otherwise leave the flag
  // set and end the transfers of the tests that follow.
  stopper.join();
  stop_flag = false;
  EXPECT_FALSE(response);
  // Well below the 60 seconds of the stall limit and the 20 the server holds on, so neither of
  // them can have ended the transfer in time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(HttpTest, ATransferPastItsTimeLimitEnds) {
  // A trickle fast enough for the stall limit: only the overall limit ends it.
  OneShotServer server([](int fd) {
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    // Until the client hangs up.
    for (int i = 0; i < 200 && send_all(fd, "x"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  // At one byte each 100 ms the server could go on for about 20 seconds and would still have sent
  // just 200 of 100000 bytes; the limit of 2 seconds comes first.
  auto response = client()->get({server.url("/"), {}, std::nullopt, std::chrono::seconds(2), {}});
  ASSERT_FALSE(response);
}

TEST(HttpTest, ABodyHandedOnInPiecesStaysWithinItsLimit) {
  // An endless body: the pieces arrive at the sink, none is kept, and the limit ends it.
  OneShotServer server([](int fd) {
    send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    // The chunk's size line is hexadecimal: 10000 there is 0x10000, or 65536 bytes. Sixteen such
    // chunks make up the 1 MiB limit, while the loop below could send 4096 of them, 256 MiB.
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'z') + "\r\n";
    for (int i = 0; i < 4096 && send_all(fd, chunk); ++i) {
    }
  });
  std::size_t seen = 0;
  HttpRequest request{server.url("/"), {}, std::size_t{1} << 20, std::nullopt, [&](std::string_view piece) {
                        seen += piece.size();
                        // The sink accepts a piece if it consists of nothing but the body's
                        // letter. Chunk sizes or line ends leaking into it would make it refuse,
                        // and the error would then not be TooLarge.
                        return piece.find_first_not_of('z') == std::string_view::npos;
                      }};
  auto response = client()->get(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, platform::ErrorKind::TooLarge) << response.error();
  // The limit holds for what the sink is given, not just for what is noticed afterwards: the piece
  // that would cross 1048576 bytes must not be handed on whole.
  EXPECT_LE(seen, std::size_t{1} << 20);
  EXPECT_GT(seen, 0u);

  // A sink that refuses ends the transfer too.
  OneShotServer small([](int fd) { send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"); });
  auto refused = client()->get({small.url("/"), {}, std::nullopt, std::nullopt, [](std::string_view) { return false; }});
  EXPECT_FALSE(refused);
}

TEST(HttpTest, RedirectsNeverLeadToPlainHttp) {
  // Declared first because the redirecting server asks it for its address. If the redirect is
  // refused no client ever connects here, and the destructor releases the waiting thread.
  OneShotServer target([](int fd) { send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nin"); });
  OneShotServer redirect([&](int fd) {
    send_all(fd, "HTTP/1.1 302 Found\r\nLocation: " + target.url("/clear") + "\r\nContent-Length: 0\r\n\r\n");
  });
  auto response = client()->get({redirect.url("/"), {{"X-Zelk-Device", "abc"}}, std::nullopt, std::nullopt, {}});
  EXPECT_FALSE(response);
  // The first server did receive the request, so the failure above comes from the redirect and not
  // from plain HTTP as such, which a direct address may use.
  EXPECT_NE(redirect.request().find("X-Zelk-Device: abc"), std::string::npos);
}

TEST(HttpTest, OnlyHttpAndHttpsAreFetched) {
  // libcurl can read file addresses itself, so the refusal has to come from the client restricting
  // the schemes.
  auto response = client()->get({"file:///etc/hostname", {}, std::nullopt, std::nullopt, {}});
  EXPECT_FALSE(response);
}

}  // namespace
}  // namespace zelk::platform::gtk
