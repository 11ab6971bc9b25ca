// minisign public keys and signatures, checked with libsodium: the plain ("Ed") and the
// prehashed ("ED", BLAKE2b-512) forms, the key identifier, the global signature over the
// signature and its trusted comment, and the version the trusted comment names.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zelk::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// `base64_text` is base64 of the key file (an untrusted comment line, then the key line); a
// bare key line (base64 of "Ed", the identifier and the key) is taken too.
platform::Result<PublicKey> decode_public_key(std::string_view base64_text);

struct Signature {
  bool prehashed = false;  // "ED": over the BLAKE2b-512 digest of the data
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// `base64_text` is base64 of a .minisig file.
platform::Result<Signature> decode_signature(std::string_view base64_text);

// The version a trusted comment names: the first tab-separated field starting with "version:",
// without that prefix. Empty when there is none.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Verifies data handed over in pieces, as it arrives or is read back, without holding it: the
// prehashed form hashes it with BLAKE2b-512, the plain form with SHA-512 the way Ed25519
// verification does. What does not depend on the data (the key identifier, the trusted
// comment's signature, the signed version against `announced_version`) is checked at the start.
class PackageVerifier {
 public:
  static platform::Result<PackageVerifier> start(std::string_view signature_base64, const PublicKey& key,
                                                 std::string_view announced_version);
  PackageVerifier(PackageVerifier&&) noexcept;
  PackageVerifier& operator=(PackageVerifier&&) noexcept;
  ~PackageVerifier();

  void update(std::string_view bytes);
  // Whether the signature holds for everything handed over. Once.
  platform::Status finish();

 private:
  struct State;
  explicit PackageVerifier(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Verifies `data` against the signature and the key, then the signed-version rule against
// `announced_version` (the manifest's, normalised).
platform::Status verify_package(std::string_view data, std::string_view signature_base64, const PublicKey& key,
                                std::string_view announced_version);

// The same for the content of a file, read in pieces.
platform::Status verify_package_file(const std::filesystem::path& file, std::string_view signature_base64,
                                     const PublicKey& key, std::string_view announced_version);

}  // namespace zelk::updater
