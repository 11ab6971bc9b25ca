// minisign verification with libsodium.
#include "src/updater/signature.h"

#include <sodium.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "src/base/utf8_path.h"
#include "src/updater/version.h"

namespace zelk::updater {

namespace {

// Decodes minisign keys and signatures and checks a package against them, given whole, in pieces
// or as a file. Each check runs through PackageVerifier in a fixed order: start settles everything
// that needs no package data, update feeds the hash, and finish compares the outcome with the
// signature. The signature's form, kept in State, decides which of the two hash states the later
// calls use. The whole-data and file functions are built on those same three calls, so the rules
// live in one place.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict, padded base64 only: no character is skipped, so a space or line end fails. The buffer is
// rounded up and is not empty even for empty text: 100 characters get 25 * 3 + 3 = 78 bytes,
// enough for a 74-byte signature line.
std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        /*ignore=*/nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Given an end pointer, libsodium reports success even when it stops early at a foreign
  // character; this comparison turns leftover text into a failure.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(length);
  return out;
}

// The lines of a minisign file, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line end adds no empty line, so a key line with or without one counts as one line. The
  // views point into the caller's text, which must outlive them.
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
// The space belongs to the prefix: the text after it is what the global signature covers, so
// cutting one byte more or less breaks that check.
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

// Both layouts arrive inside an outer base64, so the key line is decoded a second time. Its 42
// bytes hold "Ed" at 0, the identifier at 2 and the key at 10.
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

// Lines count by position: comment, signature, trusted comment, global signature; later ones are
// ignored. The signature line decodes to 2 + 8 + 64 = 74 bytes, the global signature to 64 with no
// prefix.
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

// In "timestamp:1", tab, "version:1.2.0" the first field is passed over and the second gives
// "1.2.0". A bare "version:" gives an empty string, which still counts as a named version.
std::optional<std::string> signed_version(std::string_view comment) {
  while (true) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with("version:")) return std::string(field.substr(8));
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

struct PackageVerifier::State {
  Signature sig;
  PublicKey key;
  crypto_generichash_state blake{};  // prehashed
  crypto_hash_sha512_state sha{};    // plain: SHA-512(R || A || data)
  bool finished = false;
};

PackageVerifier::PackageVerifier(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because State is incomplete in the header. A
// moved-from verifier has no state, so update and finish must not be called on it.
PackageVerifier::PackageVerifier(PackageVerifier&&) noexcept = default;
PackageVerifier& PackageVerifier::operator=(PackageVerifier&&) noexcept = default;
PackageVerifier::~PackageVerifier() = default;

platform::Result<PackageVerifier> PackageVerifier::start(std::string_view signature_base64, const PublicKey& key,
                                                         std::string_view announced_version) {
  if (!sodium_ready()) return platform::fail("the cryptography library cannot start");
  ZELK_TRY_ASSIGN(auto sig, decode_signature(signature_base64));
  if (sig.key_id != key.key_id) return platform::fail("the package was signed with another key");

  // The signed message is the 64 signature bytes followed by the comment text, which ties the
  // comment to this one signature. It is checked before the version is read from the comment.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return platform::fail("the trusted comment's signature does not hold");

  if (auto named = signed_version(sig.trusted_comment)) {
    const std::string_view ours = strip_v(announced_version);
    const std::string_view theirs = strip_v(*named);
    auto a = parse_version(ours);
    auto b = parse_version(theirs);
    // Parsed versions are compared by value; if either side does not parse, the two texts must be
    // identical.
    const bool same = (a && b) ? *a == *b : ours == theirs;
    if (!same) return platform::fail("the package was signed for another version");
  }

  auto state = std::make_unique<State>();
  state->sig = sig;
  state->key = key;
  if (sig.prehashed) {
    crypto_generichash_init(&state->blake, nullptr, 0, crypto_generichash_BYTES_MAX);
  } else {
    crypto_hash_sha512_init(&state->sha);
    // Ed25519 hashes R, then the key, then the message. Putting the first two in now lets update
    // append the package bytes directly; another order gives a different k and fails every
    // signature.
    crypto_hash_sha512_update(&state->sha, sig.signature.data(), 32);  // R
    crypto_hash_sha512_update(&state->sha, key.key.data(), key.key.size());  // A
  }
  return PackageVerifier(std::move(state));
}

void PackageVerifier::update(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (state_->sig.prehashed) {
    crypto_generichash_update(&state_->blake, data, bytes.size());
  } else {
    crypto_hash_sha512_update(&state_->sha, data, bytes.size());
  }
}

platform::Status PackageVerifier::finish() {
  if (state_->finished) return platform::fail("the package was verified already");
  // Set before the outcome is known, since finalising uses up the hash state: a second call fails
  // whether the first succeeded or not.
  state_->finished = true;
  const auto& sig = state_->sig;
  const auto& key = state_->key;
  if (sig.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state_->blake, digest, sizeof digest);
    if (crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data()) != 0)
      return platform::fail("the package's signature does not hold");
    return platform::ok();
  }
  // Ed25519 without the message in memory: [S]B = R + [k]A with k = SHA-512(R || A || M) mod L,
  // refusing what libsodium's own verification refuses (a non-canonical S, a key or an R of
  // small order or not on the curve).
  const unsigned char* r = sig.signature.data();
  const unsigned char* s = sig.signature.data() + 32;
  // The reduction takes 64 bytes, so S is widened with zeros. A canonical S is below the group
  // order L and comes back unchanged; S = L + 5 would come back as 5 and be refused.
  unsigned char wide[64] = {};
  std::memcpy(wide, s, 32);
  unsigned char reduced[32];
  crypto_core_ed25519_scalar_reduce(reduced, wide);
  const bool canonical = sodium_memcmp(reduced, s, 32) == 0;
  unsigned char hash[64];
  crypto_hash_sha512_final(&state_->sha, hash);
  unsigned char k[32];
  crypto_core_ed25519_scalar_reduce(k, hash);
  unsigned char sb[32], ka[32], check[32];
  // The equation is checked rearranged, as [S]B - [k]A == R. The noclamp calls use the scalars as
  // they are; clamping would alter their bits and break the equality.
  const bool holds = canonical && crypto_core_ed25519_is_valid_point(key.key.data()) == 1 &&
                     crypto_core_ed25519_is_valid_point(r) == 1 &&
                     crypto_scalarmult_ed25519_base_noclamp(sb, s) == 0 &&
                     crypto_scalarmult_ed25519_noclamp(ka, k, key.key.data()) == 0 &&
                     crypto_core_ed25519_sub(check, sb, ka) == 0 && sodium_memcmp(check, r, 32) == 0;
  if (!holds) return platform::fail("the package's signature does not hold");
  return platform::ok();
}

platform::Status verify_package(std::string_view data, std::string_view signature_base64, const PublicKey& key,
                                std::string_view announced_version) {
  ZELK_TRY_ASSIGN(auto verifier, PackageVerifier::start(signature_base64, key, announced_version));
  verifier.update(data);
  return verifier.finish();
}

platform::Status verify_package_file(const std::filesystem::path& file, std::string_view signature_base64,
                                     const PublicKey& key, std::string_view announced_version) {
  ZELK_TRY_ASSIGN(auto verifier, PackageVerifier::start(signature_base64, key, announced_version));
  std::ifstream in(file, std::ios::binary);
  if (!in) return platform::fail("cannot read " + utf8_from_path(file));

  // Reading and hashing overlap: a reader fills one piece while the other is hashed, so that
  // the check takes about as long as the hash alone.
  constexpr std::size_t kPiece = 1 << 18;
  struct Piece {
    std::vector<char> bytes = std::vector<char>(kPiece);
    std::size_t size = 0;
    // Says whose turn it is: false leaves the piece to the reader, true to the hashing loop. The
    // flag changes only under the mutex, while the bytes are used outside it.
    bool filled = false;
  };
  Piece pieces[2];
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;  // the reader has read the last piece, or failed
  std::thread reader([&] {
    for (std::size_t next = 0;; next ^= 1) {
      Piece& piece = pieces[next];
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !piece.filled; });
      }
      in.read(piece.bytes.data(), static_cast<std::streamsize>(kPiece));
      const auto n = in.gcount();
      std::lock_guard lock(mutex);
      // A short read at the end still delivers its bytes: 600000 bytes come as 262144, 262144 and
      // 75712. A file of exactly 262144 bytes ends with an empty piece, which the hashing loop
      // skips.
      piece.size = n > 0 ? static_cast<std::size_t>(n) : 0;
      piece.filled = true;
      if (!in) ended = true;
      changed.notify_all();
      if (ended) return;
    }
  });
  for (std::size_t next = 0;; next ^= 1) {
    Piece& piece = pieces[next];
    bool last = false;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return piece.filled; });
      // The reader may have ended while this loop is one piece behind, so `ended` alone is not
      // enough: only when the other piece is empty too is this the final one.
      last = ended && !pieces[next ^ 1].filled;
    }
    if (piece.size > 0) verifier.update(std::string_view(piece.bytes.data(), piece.size));
    {
      std::lock_guard lock(mutex);
      piece.filled = false;
      changed.notify_all();
    }
    if (last) break;
  }
  reader.join();  // it ended with the last piece
  // Reaching the end of the file sets eofbit and failbit but not badbit, so this singles out a
  // real read error, which would otherwise be reported as a bad signature. The stream may be
  // touched here only because the reader has been joined.
  if (in.bad()) return platform::fail("cannot read " + utf8_from_path(file));
  return verifier.finish();
}

}  // namespace zelk::updater
