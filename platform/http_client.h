// The HTTPS client the updater fetches with: one GET at a time, the body in memory or handed on
// in pieces as it arrives, with the limits that keep a stalled, slow or endless server from
// holding the update check for ever.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace zelk::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  Headers headers;  // sent as given, in order
  // The largest body taken; a longer one fails the request. Nothing: no limit.
  std::optional<std::size_t> max_body;
  // The longest the whole request may take, body included. Nothing: no limit.
  std::optional<std::chrono::seconds> time_limit;
  // When set, the body is handed here piece by piece instead of being kept; false from it ends
  // the request as failed.
  std::function<bool(std::string_view piece)> sink;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

struct HttpLimits {
  std::chrono::seconds connect{30};     // the longest a connection may take to set up
  std::chrono::seconds stall{60};       // a transfer moving less than a byte a second this long ends
  int max_redirects = 10;
  // Redirects are followed to https addresses only: a request that carries the device
  // identifier never continues in clear.
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A transport failure (name, connection, certificate, time-out, body limit, an abort) is an
  // error; any status the server answers is a response.
  virtual Result<HttpResponse> get(const HttpRequest& request) = 0;
};

// Where the program's clients come from (libcurl on Linux, WinHTTP on Windows), with certificate
// and host checks on. The backend trusts the options' test authority besides the system's (on
// Windows a test machine puts it in the user's root store instead).
class HttpClients {
 public:
  virtual ~HttpClients() = default;
  // `abort` is asked during the client's transfers; true ends them.
  virtual std::unique_ptr<HttpClient> make_client(HttpLimits limits, std::function<bool()> abort) = 0;
};

}  // namespace zelk::platform
