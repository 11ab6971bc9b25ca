// A small address value and a parser that follows the WHATWG URL rules for the parts the
// program compares: scheme, host and port (plus path, query and fragment as written).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

struct Url {
  std::string scheme;               // lower-case, without the ':'
  std::optional<std::string> host;  // serialised host; IPv6 in brackets; absent for hostless URLs
  std::optional<std::uint16_t> port;  // explicit port, absent when it is the scheme's default
  std::string path;
  std::optional<std::string> query;     // without the '?'
  std::optional<std::string> fragment;  // without the '#'

  // The explicit port, else the scheme's default port, else nothing.
  std::optional<std::uint16_t> effective_port() const;

  // "scheme://host" with ":port" where the port is explicit, as a page serialises its origin;
  // empty for a hostless address.
  std::string origin() const;
};

// 80 for http and ws, 443 for https and wss, 21 for ftp.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses an absolute address. Non-ASCII host names are refused: the webview hands addresses
// over already serialised, with such hosts in their ASCII form.
std::optional<Url> parse_url(std::string_view text);

}  // namespace zelk
