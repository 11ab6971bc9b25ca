// minisign verification with libsodium.
#include "src/updater/signature.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "src/updater/version.h"

namespace zelk::updater {

namespace {

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        /*ignore=*/nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  return out;
}

// The lines of a minisign file, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

platform::Result<PublicKey> decode_public_key(std::string_view base64_text) {
  auto text = from_base64(base64_text);
  if (!text) return platform::fail("the public key is not base64");
  auto lines = lines_of(*text);
  std::string_view key_line;
  if (lines.size() >= 2 && lines[0].starts_with(kUntrusted)) {
    key_line = lines[1];
  } else if (lines.size() == 1) {
    key_line = lines[0];
  } else {
    return platform::fail("the public key is not a minisign key file");
  }
  auto raw = from_base64(key_line);
  if (!raw || raw->size() != 2 + 8 + 32) return platform::fail("the public key line is malformed");
  if (raw->compare(0, 2, "Ed") != 0) return platform::fail("the public key is not an Ed25519 key");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

platform::Result<Signature> decode_signature(std::string_view base64_text) {
  auto text = from_base64(base64_text);
  if (!text) return platform::fail("the signature is not base64");
  auto lines = lines_of(*text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return platform::fail("the signature is not a minisign signature file");
  auto raw = from_base64(lines[1]);
  if (!raw || raw->size() != 2 + 8 + 64) return platform::fail("the signature line is malformed");
  Signature sig;
  if (raw->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") != 0) {
    return platform::fail("unknown signature algorithm");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = from_base64(lines[3]);
  if (!global || global->size() != 64) return platform::fail("the global signature is malformed");
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

std::optional<std::string> signed_version(std::string_view comment) {
  while (true) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with("version:")) return std::string(field.substr(8));
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

platform::Status verify_package(std::string_view data, std::string_view signature_base64, const PublicKey& key,
                                std::string_view announced_version) {
  if (!sodium_ready()) return platform::fail("the cryptography library cannot start");
  auto sig = decode_signature(signature_base64);
  if (!sig) return std::unexpected(sig.error());
  if (sig->key_id != key.key_id) return platform::fail("the package was signed with another key");

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int verified;
  if (sig->prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes, data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(sig->signature.data(), digest, sizeof digest, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(sig->signature.data(), bytes, data.size(), key.key.data());
  }
  if (verified != 0) return platform::fail("the package's signature does not hold");

  std::string global(reinterpret_cast<const char*>(sig->signature.data()), sig->signature.size());
  global += sig->trusted_comment;
  if (crypto_sign_verify_detached(sig->global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return platform::fail("the trusted comment's signature does not hold");

  if (auto named = signed_version(sig->trusted_comment)) {
    const std::string_view ours = strip_v(announced_version);
    const std::string_view theirs = strip_v(*named);
    auto a = parse_version(ours);
    auto b = parse_version(theirs);
    const bool same = (a && b) ? *a == *b : ours == theirs;
    if (!same) return platform::fail("the package was signed for another version");
  }
  return platform::ok();
}

}  // namespace zelk::updater
