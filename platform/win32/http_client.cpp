// The update component's HTTPS client on Windows: WinHTTP, the system's, with its certificate
// checks (the system's trust store) and the same limits as the Linux client.
#include <windows.h>
#include <winhttp.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/text.h"
#include "src/updater/http.h"

namespace zelk::updater {

namespace {

// A body announced larger than this is not reserved in advance (it still arrives, in steps).
constexpr std::size_t kLargestReserve = std::size_t{1} << 30;

struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetPtr = std::unique_ptr<void, InternetCloser>;

platform::Error failure(const char* what) {
  return std::string("HTTP transfer failed: ") + what + " (" + std::to_string(GetLastError()) + ")";
}

class WinHttpClient final : public HttpClient {
 public:
  WinHttpClient(HttpLimits limits, std::function<bool()> abort) : limits_(limits), abort_(std::move(abort)) {}

  platform::Result<HttpResponse> get(const HttpRequest& request) override {
    const std::wstring url = win32::widen(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTPS && parts.nScheme != INTERNET_SCHEME_HTTP))
      return platform::fail("not an http(s) address: " + request.url);
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    InternetPtr session(WinHttpOpen(L"ZELK Desktop", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return platform::fail(failure("no session"));
    const int connect_ms = static_cast<int>(limits_.connect.count() * 1000);
    // WinHTTP has no rate limit: a receive that gets nothing for the stall time ends instead.
    const int stall_ms = static_cast<int>(limits_.stall.count() * 1000);
    WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, stall_ms, stall_ms);
    DWORD redirects = static_cast<DWORD>(limits_.max_redirects);
    WinHttpSetOption(session.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);

    InternetPtr connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return platform::fail(failure("cannot connect"));
    InternetPtr req(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!req) return platform::fail(failure("cannot open the request"));
    for (const auto& [name, value] : request.headers) {
      const std::wstring line = win32::widen(name + ": " + value);
      if (!WinHttpAddRequestHeaders(req.get(), line.c_str(), static_cast<DWORD>(line.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return platform::fail(failure("a header is refused"));
    }
    if (!WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(req.get(), nullptr))
      return platform::fail(failure("no answer"));

    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return platform::fail(failure("no status"));
    response.status = static_cast<long>(status);

    wchar_t length_text[32] = {};
    DWORD length_size = sizeof length_text;
    if (WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text,
                            &length_size, WINHTTP_NO_HEADER_INDEX)) {
      const unsigned long long length = std::wcstoull(length_text, nullptr, 10);
      if (request.max_body && length > *request.max_body) return too_large(*request.max_body);
      if (length > 0 && length <= kLargestReserve) {
        try {
          response.body.reserve(static_cast<std::size_t>(length));
        } catch (...) {
          return platform::fail("out of memory");
        }
      }
    }
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      if (abort_ && abort_()) return platform::fail("HTTP transfer failed: aborted");
      DWORD read = 0;
      if (!WinHttpReadData(req.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read))
        return platform::fail(failure("the answer broke off"));
      if (read == 0) break;
      if (request.max_body && response.body.size() + read > *request.max_body) return too_large(*request.max_body);
      try {
        response.body.append(buffer.data(), read);
      } catch (...) {
        return platform::fail("out of memory");
      }
    }
    return response;
  }

 private:
  static platform::Result<HttpResponse> too_large(std::size_t limit) {
    return platform::fail("the answer is larger than " + std::to_string(limit) + " bytes");
  }

  HttpLimits limits_;
  std::function<bool()> abort_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(std::string /*extra_ca_file*/, HttpLimits limits,
                                             std::function<bool()> abort) {
  return std::make_unique<WinHttpClient>(limits, std::move(abort));
}

}  // namespace zelk::updater
