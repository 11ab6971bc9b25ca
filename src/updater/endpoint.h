// The update check's address: the endpoint template in its normalised form with the
// placeholders filled in.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace zelk::updater {

struct TemplateValues {
  std::string current_version;
  std::string target;       // "linux", "windows"
  std::string arch;         // "x86_64"
  std::string bundle_type;  // "zip", "nsis"; empty: "unknown"
};

// The endpoint as an absolute URL with its path percent-encoded the WHATWG way (so "{" and "}"
// in the path read "%7B" and "%7D"; the query keeps them). Fails when it is not an absolute
// http(s) URL.
platform::Result<std::string> normalise_endpoint(std::string_view endpoint);

// Control characters, "+" and every non-ASCII byte percent-encoded.
std::string encode_version(std::string_view version);

// Replaces, in this order, the encoded then the raw forms of {{current_version}}, {{target}},
// {{arch}} and {{bundle_type}}, and parses the result.
platform::Result<std::string> check_url(std::string_view endpoint, const TemplateValues& values);

// Refuses an endpoint that is not https: the program does not start with one.
platform::Status check_endpoint_scheme(std::string_view endpoint);

}  // namespace zelk::updater
