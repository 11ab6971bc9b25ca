// The HTTPS client on Windows: WinHTTP, with the system's trust store.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/http_client.h"

namespace zelk::platform::win32 {

// `abort` is asked during transfers; true ends them.
std::unique_ptr<HttpClient> make_http_client(HttpLimits limits, std::function<bool()> abort);

class Win32HttpClients final : public HttpClients {
 public:
  std::unique_ptr<HttpClient> make_client(HttpLimits limits, std::function<bool()> abort) override {
    return make_http_client(limits, std::move(abort));
  }
};

}  // namespace zelk::platform::win32
