// The update component's HTTP client: one GET at a time, the whole body in memory, with the
// limits that keep a stalled or endless server from holding the update check for ever.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace zelk::updater {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  Headers headers;  // sent as given, in order
  // The largest body taken; a longer one fails the request. Nothing: no limit.
  std::optional<std::size_t> max_body;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

struct HttpLimits {
  std::chrono::seconds connect{30};     // the longest a connection may take to set up
  std::chrono::seconds stall{60};       // a transfer moving less than a byte a second this long ends
  int max_redirects = 10;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A transport failure (name, connection, certificate, time-out, body limit, an abort) is an
  // error; any status the server answers is a response.
  virtual platform::Result<HttpResponse> get(const HttpRequest& request) = 0;
};

// The program's HTTPS client (libcurl on Linux, WinHTTP on Windows), with certificate and host
// checks on. `extra_ca_file` (test builds) is trusted besides the system's authorities (on
// Windows a test machine puts it in the user's root store instead). `abort` is asked during
// transfers; true ends them.
std::unique_ptr<HttpClient> make_http_client(std::string extra_ca_file, HttpLimits limits,
                                             std::function<bool()> abort);

}  // namespace zelk::updater
