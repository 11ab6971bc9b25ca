// The HTTPS client on Linux: libcurl, with the system's authorities and, in test builds, one more.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/http_client.h"

namespace zelk::platform::gtk {

// `extra_ca_file` (test builds) is trusted besides the system's authorities; empty: none.
// `abort` is asked during transfers; true ends them.
std::unique_ptr<HttpClient> make_http_client(std::string extra_ca_file, HttpLimits limits,
                                             std::function<bool()> abort);

class GtkHttpClients final : public HttpClients {
 public:
  explicit GtkHttpClients(std::string extra_ca_file) : extra_ca_file_(std::move(extra_ca_file)) {}
  std::unique_ptr<HttpClient> make_client(HttpLimits limits, std::function<bool()> abort) override {
    return make_http_client(extra_ca_file_, limits, std::move(abort));
  }

 private:
  std::string extra_ca_file_;
};

}  // namespace zelk::platform::gtk
