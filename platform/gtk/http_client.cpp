// The libcurl client.
#include "platform/gtk/http_client.h"

#include <curl/curl.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace zelk::platform::gtk {

namespace {

// A body announced larger than this is not reserved in advance (it still arrives, in steps).
constexpr curl_off_t kLargestReserve = curl_off_t{1} << 30;

// Client constructors may run on different threads; the flag makes the first one set up libcurl
// and the others wait until that is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A file that cannot be opened reads as empty text, not as an error, so callers have to test for
// emptiness.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// State of one transfer, kept on the stack of get() and reached by both callbacks through curl's
// user pointer. `sink` and `abort` are borrowed from the request and the client, which outlive the
// blocking transfer.
struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  std::optional<std::size_t> max_body;
  std::size_t received = 0;
  bool too_large = false;
  bool refused = false;
  bool reserved = false;
  const std::function<bool(std::string_view)>* sink = nullptr;
  const std::function<bool()>* abort = nullptr;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Checked before the chunk is counted or stored: with a limit of 10 and 8 received, 2 more bytes
  // pass, while 3 more end the transfer and none of them is kept.
  if (t->max_body && t->received + n > *t->max_body) {
    t->too_large = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  t->received += n;
  if (t->sink != nullptr) {
    if (!(*t->sink)(std::string_view(data, n))) {
      t->refused = true;
      return 0;
    }
    return n;
  }
  if (!t->reserved) {
    // One allocation of the announced size keeps a large package at its own size in memory
    // instead of up to twice that while a growing buffer moves.
    t->reserved = true;
    curl_off_t length = -1;
    // The length stays -1 when the server announced none; testing for a positive value first keeps
    // the cast to an unsigned size from turning it into a huge one.
    if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0 &&
        length <= kLargestReserve && (!t->max_body || static_cast<std::size_t>(length) <= *t->max_body)) {
      // An exception must not unwind through curl's C code. Returning 0 ends the transfer with
      // neither flag set, so get() reports curl's own write error.
      try {
        t->body.reserve(static_cast<std::size_t>(length));
      } catch (...) {
        return 0;
      }
    }
  }
  try {
    t->body.append(data, n);
  } catch (...) {
    return 0;
  }
  return n;
}

// A nonzero result makes curl end the transfer. Curl also calls this while no data arrives, so a
// stalled transfer can still be aborted.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (*t->abort && (*t->abort)()) ? 1 : 0;
}

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using ListPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

class CurlClient final : public HttpClient {
 public:
  CurlClient(std::string extra_ca_file, HttpLimits limits, std::function<bool()> abort)
      : limits_(limits), abort_(std::move(abort)) {
    global_init();
    if (!extra_ca_file.empty()) {
      // The system's authorities and the extra one, as one bundle.
      const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
      if (info != nullptr && info->cainfo != nullptr) ca_bundle_ = read_file(info->cainfo);
      // Without the line break, the last line of the system's bundle would run into the first line
      // of the extra certificate.
      if (!ca_bundle_.empty() && ca_bundle_.back() != '\n') ca_bundle_.push_back('\n');
      ca_bundle_ += read_file(extra_ca_file);
    }
  }

  // Blocks until the transfer ends. Each call has its own curl handle, so no options or
  // connections carry over from one request to the next.
  platform::Result<HttpResponse> get(const HttpRequest& request) override {
    CurlPtr curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return platform::fail("cannot start an HTTP transfer");
    ListPtr headers(nullptr, curl_slist_free_all);
    for (const auto& [name, value] : request.headers) {
      // "Name;" is curl's way of sending a header with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      curl_slist* more = curl_slist_append(headers.get(), line.c_str());
      if (more == nullptr) return platform::fail("out of memory");
      (void)headers.release();
      // Appending to a non-empty list returns the same head, so the old pointer is released first;
      // otherwise reset() would free the list it is about to hold.
      headers.reset(more);
    }

    Transfer t;
    t.curl = curl.get();
    t.max_body = request.max_body;
    t.abort = &abort_;
    // Without a usable sink the pointer stays null and on_body collects the body; with one, the
    // response's body stays empty.
    if (request.sink) t.sink = &request.sink;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A first request may use plain http, but a redirect is followed only to https.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(limits_.max_redirects));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connect.count()));
    // Below one byte per second for the stall time ends the transfer, so a slow but moving
    // download may go on as long as no total limit is set.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.stall.count()));
    if (request.time_limit) curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.time_limit->count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Curl calls the progress function only when this is switched off, and the abort check depends
    // on it.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    if (!ca_bundle_.empty()) {
      // Curl reads the member's bytes in place, so ca_bundle_ must not change during a transfer.
      // The blob replaces curl's default bundle file, which is why it also holds the system's
      // authorities.
      curl_blob blob{ca_bundle_.data(), ca_bundle_.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }

    const CURLcode result = curl_easy_perform(c);
    // The flags come before the result code, since both cases reach curl as the same write error.
    if (t.too_large) return platform::fail(platform::ErrorKind::TooLarge, "the answer is larger than " + std::to_string(*t.max_body) + " bytes");
    if (t.refused) return platform::fail("the answer could not be kept");
    if (result != CURLE_OK) return platform::fail(std::string("HTTP transfer failed: ") + curl_easy_strerror(result));
    HttpResponse response;
    // An HTTP error such as 404 is still a completed transfer; callers have to look at the status.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(t.body);
    return response;
  }

 private:
  HttpLimits limits_;
  std::function<bool()> abort_;
  // Empty leaves curl's default authorities in use.
  std::string ca_bundle_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client(std::string extra_ca_file, HttpLimits limits,
                                             std::function<bool()> abort) {
  return std::make_unique<CurlClient>(std::move(extra_ca_file), limits, std::move(abort));
}

}  // namespace zelk::platform::gtk
