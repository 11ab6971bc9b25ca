// The update component's HTTPS client on Windows: WinHTTP, the system's, with its certificate
// checks (the system's trust store) and the same limits as the Linux client. Redirects are
// followed here, not by WinHTTP, so that each one is checked before it is taken (https only).
// WinHTTP runs asynchronously so that the caller can give up at any point: when the program
// stops or the request's time runs out, whatever the server does. Each address goes the way the
// user's proxy settings send it (platform/win32/proxy.h), in a session of its own.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/http_client.h"
#include "platform/win32/proxy.h"
#include "platform/win32/text.h"

namespace zelk::platform::win32 {

namespace {

using Clock = std::chrono::steady_clock;

// A body announced larger than this is not reserved in advance (it still arrives, in steps).
constexpr std::size_t kLargestReserve = std::size_t{1} << 30;
constexpr DWORD kReadSize = 64 * 1024;
// How often a wait for WinHTTP looks at the program's stop request and the time limit.
constexpr auto kWaitStep = std::chrono::milliseconds(50);

struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetPtr = std::unique_ptr<void, InternetCloser>;

platform::Error failure(const char* what, DWORD code = GetLastError()) {
  return std::string("HTTP transfer failed: ") + what + " (" + std::to_string(code) + ")";
}

// Never names the proxy: its address may hold a user name and password.
platform::Error sign_in_failure() { return "HTTP transfer failed: the proxy asks for sign-in (407)"; }

// How a refused tunnel through a proxy can look under Wine, whose WinHTTP does not report the
// proxy's 407 to a CONNECT as a status.
bool may_be_refused_tunnel(DWORD code) {
  return code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR || code == ERROR_WINHTTP_SECURE_FAILURE ||
         code == ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
}

// A session that goes the route's way; WinHTTP applies the bypass list.
InternetPtr open_session(const ProxyRoute& route) {
  if (route.proxy.empty())
    return InternetPtr(WinHttpOpen(L"ZELK Desktop", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  return InternetPtr(WinHttpOpen(L"ZELK Desktop", WINHTTP_ACCESS_TYPE_NAMED_PROXY, route.proxy.c_str(),
                                 route.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : route.bypass.c_str(),
                                 WINHTTP_FLAG_ASYNC));
}

// One request's progress as WinHTTP's callbacks report it, one operation at a time. Shared by
// the caller and the request handle until WinHTTP closes that: a caller that gives up leaves at
// once, and an operation that is still under way writes into a buffer that is still there.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  DWORD amount = 0;  // bytes available or read
  DWORD error = 0;   // the operation failed with this
  std::vector<char> buffer = std::vector<char>(kReadSize);

  void start() {
    std::lock_guard lock(mutex);
    done = false;
    amount = error = 0;
  }
  void finish(DWORD bytes, DWORD failed) {
    {
      std::lock_guard lock(mutex);
      done = true;
      amount = bytes;
      error = failed;
    }
    changed.notify_all();
  }
};

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
  auto* holder = reinterpret_cast<std::shared_ptr<Progress>*>(context);
  if (holder == nullptr) return;
  Progress& progress = **holder;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      progress.finish(0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      progress.finish(info != nullptr ? *static_cast<const DWORD*>(info) : 0, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      progress.finish(length, 0);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
      progress.finish(0, result != nullptr && result->dwError != 0 ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR);
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete holder;  // the last call for this handle
      break;
    default:
      break;
  }
}

struct Address {
  bool https = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;
};

std::optional<Address> crack(const std::wstring& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTPS && parts.nScheme != INTERNET_SCHEME_HTTP) return std::nullopt;
  Address address{parts.nScheme == INTERNET_SCHEME_HTTPS, std::wstring(parts.lpszHostName, parts.dwHostNameLength),
                  parts.nPort, std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength)};
  address.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (address.path.empty()) address.path = L"/";
  return address;
}

std::optional<std::wstring> header_text(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  text.resize(size / sizeof(wchar_t));
  return text;
}

// A redirect target relative to `base`, as an absolute address (without its fragment, which
// is never sent).
std::wstring resolve(const Address& base, std::wstring location) {
  location.resize(std::min(location.find(L'#'), location.size()));
  if (location.find(L"://") != std::wstring::npos) return location;
  if (location.starts_with(L"//")) return std::wstring(base.https ? L"https:" : L"http:") + location;
  const std::wstring origin = std::wstring(base.https ? L"https://" : L"http://") + base.host + L":" +
                              std::to_wstring(base.port);
  if (location.empty()) return origin + base.path;
  if (location.starts_with(L"/")) return origin + location;
  // The rest are relative to the base's path, whatever its query holds.
  const std::wstring path = base.path.substr(0, base.path.find(L'?'));
  if (location.starts_with(L"?")) return origin + path + location;
  return origin + path.substr(0, path.find_last_of(L'/') + 1) + location;
}

// A request handle with the callback that reports to `progress`.
platform::Result<InternetPtr> open_request(HINTERNET connection, const Address& address,
                                           const std::shared_ptr<Progress>& progress) {
  InternetPtr req(WinHttpOpenRequest(connection, L"GET", address.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, address.https ? WINHTTP_FLAG_SECURE : 0));
  if (!req) return platform::fail(failure("cannot open the request"));
  if (WinHttpSetStatusCallback(req.get(), &on_status,
                               WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                               0) == WINHTTP_INVALID_STATUS_CALLBACK)
    return platform::fail(failure("cannot follow the request"));
  auto holder = std::make_unique<std::shared_ptr<Progress>>(progress);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder.get());
  if (!WinHttpSetOption(req.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context))
    return platform::fail(failure("cannot follow the request"));
  (void)holder.release();  // the handle's now: its closing call frees it
  return req;
}

class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient(HttpLimits limits, std::function<bool()> abort) : limits_(limits), abort_(std::move(abort)) {}

  platform::Result<HttpResponse> get(const HttpRequest& request) override {
    std::optional<Clock::time_point> deadline;
    if (request.time_limit) deadline = Clock::now() + *request.time_limit;
    const int connect_ms = static_cast<int>(limits_.connect.count() * 1000);
    // WinHTTP has no rate limit: a receive that gets nothing for the stall time ends instead.
    const int stall_ms = static_cast<int>(limits_.stall.count() * 1000);

    std::wstring url = platform::win32::widen(request.url);
    for (int redirects = 0;; ++redirects) {
      auto address = crack(url);
      if (!address) return platform::fail("not an http(s) address: " + platform::win32::narrow(url));
      if (redirects > 0 && !address->https) return platform::fail("a redirect to an address that is not https");

      const ProxyRoute route = find_proxy(url, address->https, proxy_wait(deadline), abort_);
      if (abort_ && abort_()) return platform::fail("HTTP transfer failed: aborted");
      InternetPtr session = open_session(route);
      if (!session) return platform::fail(failure("no session"));
      WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, stall_ms, stall_ms);

      InternetPtr connection(WinHttpConnect(session.get(), address->host.c_str(), address->port, 0));
      if (!connection) return platform::fail(failure("cannot connect"));
      auto progress = std::make_shared<Progress>();
      auto opened = open_request(connection.get(), *address, progress);
      if (!opened) return platform::fail(opened.error());
      HINTERNET req = opened->get();
      DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
      WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
      for (const auto& [name, value] : request.headers) {
        const std::wstring line = platform::win32::widen(name + ": " + value);
        if (!WinHttpAddRequestHeaders(req, line.c_str(), static_cast<DWORD>(line.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
          return platform::fail(failure("a header is refused"));
      }
      progress->start();
      if (!WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return platform::fail(failure("no answer"));
      if (auto sent = wait(*progress, deadline); !sent)
        return platform::fail(why_not_through(route, *address, progress->error, sent.error(), deadline));
      progress->start();
      if (!WinHttpReceiveResponse(req, nullptr)) return platform::fail(failure("no answer"));
      if (auto received = wait(*progress, deadline); !received)
        return platform::fail(why_not_through(route, *address, progress->error, received.error(), deadline));

      DWORD status = 0;
      DWORD size = sizeof status;
      if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return platform::fail(failure("no status"));
      // The program has no sign-in of its own to give a proxy: the request ends here.
      if (status == 407 && !route.proxy.empty()) return platform::fail(sign_in_failure());
      if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        auto location = header_text(req, WINHTTP_QUERY_LOCATION);
        if (location) {
          if (redirects >= limits_.max_redirects) return platform::fail("too many redirects");
          url = resolve(*address, std::move(*location));
          continue;
        }
      }
      return read_body(req, *progress, request, static_cast<long>(status), deadline);
    }
  }

 private:
  // The longest proxy discovery or a question to the proxy may take: the connection's time, and
  // no more than the request has left.
  std::chrono::milliseconds proxy_wait(const std::optional<Clock::time_point>& deadline) const {
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(limits_.connect);
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      wait = std::min(wait, left);
    }
    return std::max(wait, std::chrono::milliseconds(1));
  }

  // Why an exchange through a proxy broke off: the proxy's sign-in where the proxy says so.
  platform::Error why_not_through(const ProxyRoute& route, const Address& address, DWORD code, platform::Error error,
                                  const std::optional<Clock::time_point>& deadline) const {
    if (route.proxy.empty() || !address.https || !may_be_refused_tunnel(code)) return error;
    if (asks_for_sign_in(route.proxy, address.host, address.port, proxy_wait(deadline), abort_)) return sign_in_failure();
    return error;
  }

  // Waits for the operation just started: the bytes it reports, or why it did not end well.
  platform::Result<DWORD> wait(Progress& progress, const std::optional<Clock::time_point>& deadline) {
    std::unique_lock lock(progress.mutex);
    while (!progress.done) {
      lock.unlock();
      if (abort_ && abort_()) return platform::fail("HTTP transfer failed: aborted");
      if (deadline && Clock::now() >= *deadline) return platform::fail("HTTP transfer failed: out of time");
      lock.lock();
      progress.changed.wait_for(lock, kWaitStep, [&] { return progress.done; });
    }
    if (progress.error != 0) return platform::fail(failure("the exchange broke off", progress.error));
    return progress.amount;
  }

  platform::Result<HttpResponse> read_body(HINTERNET req, Progress& progress, const HttpRequest& request, long status,
                                           const std::optional<Clock::time_point>& deadline) {
    HttpResponse response;
    response.status = status;
    if (auto length_text = header_text(req, WINHTTP_QUERY_CONTENT_LENGTH)) {
      const unsigned long long length = std::wcstoull(length_text->c_str(), nullptr, 10);
      if (request.max_body && length > *request.max_body) return too_large(*request.max_body);
      if (!request.sink && length > 0 && length <= kLargestReserve) {
        try {
          response.body.reserve(static_cast<std::size_t>(length));
        } catch (...) {
          return platform::fail("out of memory");
        }
      }
    }
    std::size_t received = 0;
    for (;;) {
      progress.start();
      if (!WinHttpQueryDataAvailable(req, nullptr)) return platform::fail(failure("the answer broke off"));
      auto available = wait(progress, deadline);
      if (!available) return platform::fail(available.error());
      if (*available == 0) break;
      progress.start();
      if (!WinHttpReadData(req, progress.buffer.data(), std::min(*available, kReadSize), nullptr))
        return platform::fail(failure("the answer broke off"));
      auto read = wait(progress, deadline);
      if (!read) return platform::fail(read.error());
      if (*read == 0) break;
      if (request.max_body && received + *read > *request.max_body) return too_large(*request.max_body);
      received += *read;
      const std::string_view piece(progress.buffer.data(), *read);
      if (request.sink) {
        if (!request.sink(piece)) return platform::fail("the answer could not be kept");
        continue;
      }
      try {
        response.body.append(piece);
      } catch (...) {
        return platform::fail("out of memory");
      }
    }
    return response;
  }

  static platform::Result<HttpResponse> too_large(std::size_t limit) {
    return platform::fail(platform::ErrorKind::TooLarge, "the answer is larger than " + std::to_string(limit) + " bytes");
  }

  HttpLimits limits_;
  std::function<bool()> abort_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(HttpLimits limits, std::function<bool()> abort) {
  return std::make_unique<WinHttpClient>(limits, std::move(abort));
}

}  // namespace zelk::platform::win32
