// Endpoint templating.
#include "src/updater/endpoint.h"

#include "src/base/url.h"

namespace zelk::updater {

namespace {

// Builds the address of an update check from the endpoint template. check_url first has
// normalise_endpoint rewrite the template, which percent-encodes braces in the path and leaves
// those in the query alone, then fills in both spellings of each placeholder and parses the
// outcome. check_endpoint_scheme is a separate, stricter gate: it takes https only, while
// normalise_endpoint lets http through as well.
constexpr char kHex[] = "0123456789ABCDEF";

void percent(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0F]);
}

// The WHATWG path percent-encode set: C0 controls, space, ", #, <, >, ?, `, {, } and bytes
// past ASCII. ("#" and "?" cannot occur here: they end the path.)
bool in_path_set(unsigned char c) {
  return c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}';
}
// The special-query set: C0 controls, space, ", #, <, >, ' and bytes past ASCII.
bool in_query_set(unsigned char c) {
  return c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '<' || c == '>' || c == '\'';
}

// A "%" is in none of the sets passed here, so escapes already in the template go through
// unchanged instead of being encoded twice.
std::string encode(std::string_view text, bool (*in_set)(unsigned char)) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c)) {
      percent(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The search resumes behind the inserted text, so a value that itself contains `from` is not
// expanded again and the loop ends. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

platform::Result<std::string> normalise_endpoint(std::string_view endpoint) {
  auto url = parse_url(endpoint);
  if (!url || (url->scheme != "https" && url->scheme != "http") || !url->host || url->host->empty())
    return platform::fail("the update endpoint is not an absolute http(s) address");
  std::string out = url->origin();
  out += encode(url->path, in_path_set);
  if (url->query) {
    out += '?';
    out += encode(*url->query, in_query_set);
  }
  // A fragment is never sent.
  return out;
}

// Build metadata such as "1.2.0+5" becomes "1.2.0%2B5"; a bare "+" in a query is commonly read as
// a space.
std::string encode_version(std::string_view version) {
  return encode(version, [](unsigned char c) { return c < 0x20 || c >= 0x7F || c == '+'; });
}

platform::Result<std::string> check_url(std::string_view endpoint, const TemplateValues& values) {
  auto normal = normalise_endpoint(endpoint);
  if (!normal) return normal;
  std::string url = std::move(*normal);
  const std::string version = encode_version(values.current_version);
  const std::string bundle = values.bundle_type.empty() ? std::string("unknown") : values.bundle_type;
  const std::pair<std::string_view, const std::string*> names[] = {
      {"current_version", &version}, {"target", &values.target}, {"arch", &values.arch}, {"bundle_type", &bundle}};
  // This pass finds placeholders from the path, the next those from the query. Only the version is
  // encoded; the other values go in as they are.
  for (const auto& [name, value] : names)
    replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", *value);
  for (const auto& [name, value] : names) replace_all(url, "{{" + std::string(name) + "}}", *value);
  if (!parse_url(url)) return platform::fail("the update address does not parse");
  return url;
}

platform::Status check_endpoint_scheme(std::string_view endpoint) {
  auto url = parse_url(endpoint);
  if (!url || url->scheme != "https" || !url->host || url->host->empty())
    return platform::fail(platform::ErrorKind::InvalidArgument, "the update endpoint " + std::string(endpoint) + " is not an https address");
  return platform::ok();
}

}  // namespace zelk::updater
