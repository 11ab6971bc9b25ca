// Checks a release the way the program will take it: the manifest as the update server will
// serve it, the Linux package chosen from it, the package's signature against a public key and
// the version it was signed for, and its extraction into a program folder that holds the
// executable and its module; with --windows, the Windows setup program chosen from it and its
// signature alike. scripts/release runs it before it reports success.
//
//   zelk-release-check <manifest.json> <package.zip> <public key> [--windows <setup.exe>]
//
// The public key in the form of the build setting ZELK_UPDATE_PUBKEY (base64 of the key file).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "platform/gtk/files.h"
#include "src/updater/manifest.h"
#include "src/updater/package.h"
#include "src/updater/signature.h"
#include "src/updater/version.h"

namespace {

namespace fs = std::filesystem;
using namespace zelk::updater;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int refuse(const std::string& why) {
  std::cerr << "zelk-release-check: " << why << std::endl;
  return 1;
}

// A new private folder for the extraction, removed again.
struct ScratchDir {
  ScratchDir() {
    std::random_device random;
    path = fs::temp_directory_path() / ("zelk-release-check-" + std::to_string(random()));
    fs::create_directory(path);
    fs::permissions(path, fs::perms::owner_all);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

// The package chosen for a platform, signed with `key` for `version` (prehashed, the trusted
// comment naming the version); an empty text when it is, else why not.
std::string check_signed(const Manifest& manifest, const std::vector<std::string>& keys, const std::string& package,
                         const zelk::updater::PublicKey& key, const std::string& version, PackageRef& chosen_out) {
  auto chosen = choose_package(manifest, keys);
  if (!chosen) return "the manifest: " + chosen.error().message;
  if (auto verified = verify_package(package, chosen->signature, key, version); !verified)
    return "the signature: " + verified.error().message;
  auto signature = decode_signature(chosen->signature);
  if (!signature || !signature->prehashed) return "the signature is not prehashed";
  if (signed_version(signature->trusted_comment) != version) return "the trusted comment does not name version " + version;
  chosen_out = *chosen;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const bool windows = argc == 6 && std::string(argv[4]) == "--windows";
  if (argc != 4 && !windows)
    return refuse("usage: zelk-release-check <manifest.json> <package.zip> <public key> [--windows <setup.exe>]");
  const auto manifest_text = read_file(argv[1]);
  const auto package = read_file(argv[2]);
  if (!manifest_text || !package) return refuse("cannot read the manifest or the package");

  auto manifest = parse_manifest(*manifest_text);
  if (!manifest) return refuse("the manifest: " + manifest.error().message);
  if (!manifest->pub_date) return refuse("the manifest has no pub_date");
  if (!manifest->notes) return refuse("the manifest has no notes");
  auto key = decode_public_key(argv[3]);
  if (!key) return refuse("the public key: " + key.error().message);
  const std::string version = manifest->version.to_string();
  PackageRef chosen;
  if (auto why = check_signed(*manifest, platform_keys("linux", "x86_64", "zip"), *package, *key, version, chosen);
      !why.empty())
    return refuse(why);

  auto kind = detect_package_kind(*package);
  if (!kind || *kind != PackageKind::Zip) return refuse("the package is not a ZIP archive");
  ScratchDir scratch;
  zelk::platform::gtk::GtkFiles files("com.pomet.desktop");
  if (auto extracted = extract_zip(argv[2], scratch.path, files); !extracted)
    return refuse("the package: " + extracted.error().message);
  for (const char* needed : {"zelk-desktop", "zelk-desktop-ui.so", "web-extension/zelk-desktop-web.so"}) {
    if (!fs::is_regular_file(scratch.path / needed)) return refuse(std::string("the package has no ") + needed);
  }
  if ((fs::status(scratch.path / "zelk-desktop").permissions() & fs::perms::owner_exec) == fs::perms::none)
    return refuse("the package's zelk-desktop is not executable");

  std::cout << "zelk-release-check: version " << version << ", " << chosen.url << ": the program takes it" << std::endl;

  if (windows) {
    const auto setup = read_file(argv[5]);
    if (!setup) return refuse("cannot read the setup program");
    PackageRef setup_ref;
    if (auto why = check_signed(*manifest, platform_keys("windows", "x86_64", "nsis"), *setup, *key, version, setup_ref);
        !why.empty())
      return refuse("Windows: " + why);
    auto setup_kind = detect_package_kind(*setup);
    if (!setup_kind || *setup_kind != PackageKind::SetupProgram) return refuse("Windows: the package is not a setup program");
    std::cout << "zelk-release-check: version " << version << ", " << setup_ref.url << ": the Windows program takes it"
              << std::endl;
  }
  return 0;
}
