// Check and download.
#include "src/updater/exchange.h"

#include "src/app/settings.h"
#include "src/base/url.h"

namespace zelk::updater {

namespace {

// Makes the updater's two requests, the manifest check and the package download, both driven by
// one Checker. create_checker fills it from the settings, the decoded key and the device
// identifier; check_for_update asks its endpoints in turn and yields a FoundUpdate, which
// download_package then streams into a file and through the signature verifier. Both requests take
// their headers from here, the checker's own first. An empty optional from the check is an answer,
// not a failure.
platform::Headers request_headers(const Checker& checker, std::string_view accept) {
  platform::Headers headers = checker.headers;
  headers.emplace_back("Accept", std::string(accept));
  headers.emplace_back("User-Agent", checker.user_agent);
  return headers;
}

}  // namespace

bool is_valid_header_value(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // Carriage return and line feed fall in this range; inside a value they would end the header
    // and begin another.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

platform::Status check_update_settings(const Settings& settings) {
  ZELK_TRY(check_endpoint_scheme(settings.update_endpoint));
  if (auto key = decode_public_key(settings.update_pubkey); !key)
    return platform::fail(key.error().within("the update public key cannot be used"));
  return platform::ok();
}

platform::Result<Checker> create_checker(const Settings& settings, const PlatformKind& platform,
                                         const std::string& device_id) {
  // accept_device_id trims only the ends of the text, so a control character in its middle is
  // caught here. The empty identifier passes.
  if (!is_valid_header_value(device_id)) return platform::fail("the device identifier is not a valid header value");
  ZELK_TRY_ASSIGN(auto key, decode_public_key(settings.update_pubkey));
  Checker checker;
  checker.endpoints = {settings.update_endpoint};
  checker.current_version = settings.version;
  checker.platform = platform;
  checker.headers = {{std::string(kDeviceHeader), device_id}};
  checker.key = key;
  checker.user_agent = "zelk-desktop-updater/" + settings.version;
  checker.max_package_bytes = settings.update_max_package_bytes;
  checker.manifest_time_limit = settings.update_manifest_time_limit;
  checker.package_time_limit = settings.update_package_time_limit;
  return checker;
}

platform::Result<std::optional<FoundUpdate>> check_for_update(const Checker& checker, platform::HttpClient& http) {
  auto current = parse_version(strip_v(checker.current_version));
  if (!current) return platform::fail("the program's own version is not a semantic version");

  std::optional<platform::Error> remembered;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : checker.endpoints) {
    ZELK_TRY_ASSIGN(auto url, check_url(endpoint, {checker.current_version, checker.platform.target,
                                                   checker.platform.arch, checker.platform.bundle_type}));
    auto response =
        http.get({url, request_headers(checker, "application/json"), kMaxManifestBytes, checker.manifest_time_limit, {}});
    if (!response) {
      remembered = response.error();
      continue;
    }
    // "No content" settles the check: later endpoints are not asked, and an earlier endpoint's
    // error is dropped.
    if (response->status == 204) return std::optional<FoundUpdate>();
    // Moves on without recording an error, so if every endpoint ends here the general message
    // below is returned.
    if (response->status < 200 || response->status > 299) continue;
    auto parsed = parse_manifest(response->body);
    if (!parsed) {
      remembered = parsed.error();
      continue;
    }
    manifest = std::move(*parsed);
    // Without this, a good answer from the second endpoint would still be reported as the first
    // one's failure.
    remembered.reset();
    break;
  }
  if (remembered) return platform::fail(*remembered);
  if (!manifest) return platform::fail("no update server gave a usable answer");

  // An equal version compares as 0 and counts as no update. This comes before the package is
  // chosen, so an old release without a package for this platform is not an error.
  if (compare_versions(manifest->version, *current) <= 0) return std::optional<FoundUpdate>();
  ZELK_TRY_ASSIGN(auto package, choose_package(*manifest, platform_keys(checker.platform.target, checker.platform.arch,
                                                                        checker.platform.bundle_type)));
  FoundUpdate found;
  found.current_version = checker.current_version;
  found.version = manifest->version.to_string();
  found.notes = manifest->notes;
  found.pub_date = manifest->pub_date;
  found.raw = std::move(manifest->raw);
  found.package = std::move(package);
  return std::optional<FoundUpdate>(std::move(found));
}

platform::Status download_package(const Checker& checker, const FoundUpdate& update, platform::HttpClient& http,
                                  platform::Files& files, const std::filesystem::path& file) {
  // The request carries the device identifier, which never travels in clear (redirects are
  // held to https for the same reason).
  if (auto address = parse_url(update.package.url); !address || address->scheme != "https")
    return platform::fail("the package address is not https");
  // Started before the file is created, so a signature refused here leaves nothing on disk.
  ZELK_TRY_ASSIGN(auto verifier, PackageVerifier::start(update.package.signature, checker.key, update.version));
  // A failure here returns without `discard`: a file already at that path is not this call's to
  // remove.
  ZELK_TRY_ASSIGN(auto out, files.create_new(file));
  auto discard = [&](platform::Error error) -> platform::Status {
    // Let go of the file before removing it, as Windows normally refuses to delete one that is
    // open.
    out.reset();
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return platform::fail(std::move(error));
  };

  std::optional<platform::Error> write_error;
  platform::HttpRequest request{update.package.url, request_headers(checker, "application/octet-stream"),
                      checker.max_package_bytes, checker.package_time_limit,
                      [&](std::string_view piece) {
                        if (auto written = out->write(piece); !written) {
                          // Kept aside because returning false ends the transfer; it is looked at
                          // before the response, so the caller learns of the disk error and not of
                          // the broken-off download.
                          write_error = written.error();
                          return false;
                        }
                        verifier.update(piece);
                        return true;
                      }};
  auto response = http.get(request);
  if (write_error) return discard(*write_error);
  if (!response) return discard(response.error());
  // The body of an error answer may already have been written as if it were the package, so it is
  // discarded too.
  if (response->status < 200 || response->status > 299)
    return discard("the package download answered " + std::to_string(response->status));
  if (auto finished = out->finish(); !finished) return discard(finished.error());
  // The bytes reached the file before the signature was settled; only past this point may the
  // caller use it.
  if (auto verified = verifier.finish(); !verified) return discard(verified.error());
  return platform::ok();
}

}  // namespace zelk::updater
