// Parser of absolute addresses after the WHATWG URL Standard's basic URL parser (no base URL, no
// state override), exact for the scheme, host and port; path, query and fragment are split off
// as written.
#include "src/base/url.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace zelk {

namespace {

constexpr std::uint64_t kNumberCap = 1ULL << 40;  // above every valid IPv4 value; stops overflow

// These tests go by ASCII ranges, so no locale affects them and bytes from 0x80 up fail them
// whether char is signed or not.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Expects a character that is_hex accepts; the result means nothing for others. 'B' is lowered to
// 'b' and gives 11.
unsigned hex_value(char c) {
  if (is_digit(c)) return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>(to_lower(c) - 'a' + 10);
}

// For these schemes a backslash counts as a slash, the host is parsed as a domain or IPv4 number,
// and an empty path becomes "/".
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Applied after percent_decode, so a '%' seen here either began no valid escape or came out of
// "%25".
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// A '%' without two hex digits behind it is copied as it stands: "%41%4" gives "A%4". The output
// can hold any byte, even '/' or NUL, so parse_host checks characters after decoding, not before.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// Returns at least one part even for empty input, so callers use back() unchecked. A trailing dot
// yields an empty last part: "1.2." gives "1", "2" and "". The parts are views into `s` and must
// not outlive it.
std::vector<std::string_view> split_on_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// One part of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    // A bare "0x" leaves no digits, so the loop is skipped and the part counts as 0.
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    // A lone "0" stays decimal because of the size test. "010" is 8, and "08" is refused since 8
    // is no octal digit.
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    bool valid = radix == 16 ? is_hex(c) : radix == 10 ? is_digit(c) : (c >= '0' && c <= '7');
    if (!valid) return std::nullopt;
    value = value * radix + hex_value(c);
    // Capping at every step keeps the next product within 64 bits, however many digits follow. A
    // capped value still exceeds the 32-bit limit in parse_ipv4, so it is refused there instead of
    // wrapping to a small number.
    if (value > kNumberCap) value = kNumberCap;
  }
  return value;
}

// Decides whether parse_host must read a name as IPv4. Only the last part matters, and one
// trailing dot is ignored: "a.7." answers true.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts and writes four decimal ones. With fewer than four, the last part
// fills all the remaining bytes.
std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last part may use the bytes the others leave: with one part the limit is 2^32, with two
  // 2^24, with four 2^8.
  std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// Takes the text between the brackets. `piece` is the index of the next 16-bit piece to write, and
// `compress` the index just after the one reserved by "::". The pieces are then moved into place
// and written in shortest form, so equal addresses give equal text.
std::optional<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reads past the end give NUL, which matches no character tested here, so looking ahead needs no
  // bounds check.
  auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  auto eof = [&] { return p >= in.size(); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (!eof()) {
    // Keeps every write below inside the array when text remains after the eighth piece.
    if (piece == 8) return std::nullopt;
    // The ':' that ends a piece is consumed along with it, so one found here is the second of a
    // "::". Only one such gap is allowed, as two would leave their lengths undetermined.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !eof() && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (!eof() && at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hexadecimal; go back and read them again as the first decimal part
      // of an embedded IPv4 address.
      p -= length;
      // The four decimal parts fill two pieces, so the sixth index is the last where they can
      // start.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (eof() || !is_digit(at(p))) return std::nullopt;
        while (!eof() && is_digit(at(p))) {
          unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A further digit after a leading zero is refused: "0" passes, "01" does not.
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two parts share a piece: 192 then 168 gives 0xC0A8. The index therefore advances after
        // the second and fourth part.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (!eof() && at(p) == ':') {
      ++p;
      // A single ':' at the end is refused. "1::" passes because its second ':' is still unread at
      // this point.
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces after the gap to the end, last one first, leaving zeros between. For "1::2",
  // piece is 3 and compress 2, so one swap exchanges indexes 7 and 2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // Serialise: the first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> zero_run;
  // Starting at 1 leaves a single zero piece written as "0"; the strict comparison below keeps the
  // first of equally long runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      zero_run = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (zero_run == i) {
      // Past the start, the piece before has already added one ':', so a second completes the
      // "::".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned digit = (address[i] >> shift) & 0xF;
      // Leading zeros are skipped, but the last digit is always written, so a zero piece gives
      // "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// The host of a non-special address: kept as written apart from percent-encoding controls and
// non-ASCII bytes.
std::optional<std::string> parse_opaque_host(std::string_view in) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    if (is_forbidden_host_code_point(c)) return std::nullopt;
    // '%' is neither refused nor encoded, so existing escapes stay as written. Empty input gives
    // an empty host, not a failure.
    if (c <= 0x1F || c > 0x7E) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::optional<std::string> parse_host(std::string_view in, bool special) {
  if (!in.empty() && in.front() == '[') {
    if (in.size() < 2 || in.back() != ']') return std::nullopt;
    return parse_ipv6(in.substr(1, in.size() - 2));
  }
  if (!special) return parse_opaque_host(in);
  // Decoding comes first so that an escaped delimiter is caught below: "a%2Fb" turns into "a/b"
  // and is refused.
  std::string domain = percent_decode(in);
  // Internationalised names would need the IDNA mapping. The webview hands addresses over
  // already serialised, with such names in their ASCII (punycode) form, so a non-ASCII name
  // here never came from it and is refused.
  for (char& c : domain) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || is_forbidden_domain_code_point(u)) return std::nullopt;
    c = to_lower(c);
  }
  if (domain.empty()) return std::nullopt;
  // There is no falling back to a name: "example.1" ends in a number, fails as IPv4 and is
  // refused.
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

bool is_terminator(char c, bool special) {
  return c == '/' || c == '?' || c == '#' || (special && c == '\\');
}

// Splits what follows the host (or the scheme, for hostless addresses) into path, query and
// fragment.
void split_rest(std::string_view rest, bool special, Url& url) {
  // The fragment is cut first because a '?' behind '#' belongs to it: "/a#b?c" has fragment "b?c"
  // and no query.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    // A bare '?' gives an empty query, which differs from an absent one; the same holds for '#'.
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path = std::string(rest);
  if (special) {
    // Runs after the split, so backslashes in the query and fragment stay.
    for (char& c : url.path)
      if (c == '\\') c = '/';
    if (url.path.empty()) url.path.push_back('/');  // push_back: GCC 12 warns falsely (-Wrestrict) on = "/" here
  }
}

// Parses the authority of a special (non-file) or non-special address starting at `p`, then the
// rest. `p` points just past the slashes.
bool parse_authority(std::string_view in, std::size_t p, bool special, Url& url) {
  // The end is found before looking for '@' or ':', so those characters in a path or query are not
  // taken for credentials or a port.
  std::size_t end = p;
  while (end < in.size() && !is_terminator(in[end], special)) ++end;
  std::string_view authority = in.substr(p, end - p);
  // The last '@' counts: in "a@b@host" the host is "host".
  std::size_t at_sign = authority.rfind('@');
  if (at_sign != std::string_view::npos) {
    // The user name and password are dropped: nothing compares them.
    authority.remove_prefix(at_sign + 1);
    if (authority.empty()) return false;
  }

  // The host runs to a ':' outside brackets.
  std::size_t colon = std::string_view::npos;
  bool inside_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    char c = authority[i];
    if (c == ':' && !inside_brackets) {
      colon = i;
      break;
    }
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  std::string_view host_text = authority.substr(0, colon);
  if (colon != std::string_view::npos && host_text.empty()) return false;
  if (special && host_text.empty()) return false;
  auto host = parse_host(host_text, special);
  if (!host) return false;
  url.host = std::move(*host);

  if (colon != std::string_view::npos) {
    std::string_view port_text = authority.substr(colon + 1);
    // A ':' with nothing behind it is accepted and leaves the port absent.
    if (!port_text.empty()) {
      std::uint64_t port = 0;
      for (char c : port_text) {
        if (!is_digit(c)) return false;
        port = port * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked at each digit, so a long run of digits cannot overflow; leading zeros do no
        // harm.
        if (port > 65535) return false;
      }
      if (default_port(url.scheme) != port) url.port = static_cast<std::uint16_t>(port);
    }
  }
  split_rest(in.substr(end), special, url);
  return true;
}

bool parse_file(std::string_view in, std::size_t p, Url& url) {
  // The host starts out present but empty, which sets file addresses apart from hostless ones.
  url.host = std::string();
  auto slash = [&](std::size_t i) { return i < in.size() && (in[i] == '/' || in[i] == '\\'); };
  if (!(slash(p) && slash(p + 1))) {
    split_rest(in.substr(p), true, url);
    return true;
  }
  p += 2;
  std::size_t end = p;
  while (end < in.size() && !is_terminator(in[end], true)) ++end;
  std::string_view buffer = in.substr(p, end - p);
  bool drive_letter = buffer.size() == 2 && is_alpha(buffer[0]) && (buffer[1] == ':' || buffer[1] == '|');
  if (drive_letter) {
    // "file://C:/x" names a drive, not a host.
    split_rest(in.substr(p), true, url);
    // split_rest never leaves a special path empty, so front() is valid. "C:/x" becomes "/C:/x".
    if (url.path.front() != '/') url.path.insert(url.path.begin(), '/');
    return true;
  }
  if (!buffer.empty()) {
    // No port is split off here; a ':' outside brackets makes parse_host refuse the host.
    auto host = parse_host(buffer, true);
    if (!host) return false;
    // "localhost" means the same as no host, so both forms end up with the empty one.
    if (*host != "localhost") url.host = std::move(*host);
  }
  split_rest(in.substr(end), true, url);
  return true;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::uint16_t> Url::effective_port() const {
  if (port) return port;
  return default_port(scheme);
}

std::string Url::origin() const {
  // An empty host still counts as a host here; only an absent one gives an empty origin.
  if (!host) return {};
  // Appended piece by piece: GCC 12 warns falsely about operator+ here in release builds.
  std::string out = scheme;
  out += "://";
  out += *host;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

std::optional<Url> parse_url(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  // Tabs and line breaks are removed everywhere, even inside the scheme or host, before anything
  // is split: "ht\ntps:" reads as "https:".
  std::string in;
  in.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') in.push_back(c);

  Url url;
  std::size_t p = 0;
  if (in.empty() || !is_alpha(in[0])) return std::nullopt;
  while (p < in.size() && (is_alpha(in[p]) || is_digit(in[p]) || in[p] == '+' || in[p] == '-' || in[p] == '.')) {
    url.scheme.push_back(to_lower(in[p]));
    ++p;
  }
  if (p >= in.size() || in[p] != ':') return std::nullopt;
  ++p;

  // A view into the local `in`, with `p` as an offset into both. The fields of `url` are copies,
  // so nothing returned refers to `in`.
  std::string_view rest(in);
  if (url.scheme == "file") {
    if (!parse_file(rest, p, url)) return std::nullopt;
    return url;
  }
  if (is_special(url.scheme)) {
    // Any run of slashes and backslashes, even none, leads to the authority.
    while (p < rest.size() && (rest[p] == '/' || rest[p] == '\\')) ++p;
    if (!parse_authority(rest, p, true, url)) return std::nullopt;
    return url;
  }
  // Just two slashes are consumed, so a third begins the path and leaves the host empty.
  if (rest.substr(p).starts_with("//")) {
    if (!parse_authority(rest, p + 2, false, url)) return std::nullopt;
    return url;
  }
  // Without "//" there is no authority: "mailto:a@b" has path "a@b" and an absent host.
  split_rest(rest.substr(p), false, url);
  return url;
}

}  // namespace zelk
