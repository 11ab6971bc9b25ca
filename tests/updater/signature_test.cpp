// Package verification against signatures made by the real minisign tool.
#include "src/updater/signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <functional>

#include <cinttypes>
#include <cstdint>

#include "tests/updater/minisign_kit.h"

namespace zelk::updater {
namespace {

using testkit::MinisignKey;

// Checks that the updater accepts packages as minisign signs them and refuses altered packages,
// foreign keys and wrong versions. The fixture makes a new key pair for each test, signs through
// the real tool and verifies with the decoded public key, either from memory or from a file. The
// verifier that takes its input in pieces is tested apart from the fixture, with keys and
// signature files made by libsodium, so it also runs where minisign cannot be started.
class SignatureTest : public ::testing::Test {
 protected:
  // The key member has been constructed by now, so its result only needs checking. A skip or a
  // failed ASSERT here keeps the test body from running, which is why the tests use public_key
  // without checking it again.
  void SetUp() override {
    if (!testkit::kHostTools) GTEST_SKIP() << testkit::kNoHostTools;
    ASSERT_TRUE(key.ok()) << "minisign -G failed (is Debian's minisign installed?)";
    auto decoded = decode_public_key(key.public_key_setting());
    ASSERT_TRUE(decoded) << decoded.error();
    public_key = *decoded;
  }

  MinisignKey key;
  PublicKey public_key;
  // 100011 bytes, starting with the mark of a ZIP.
  const std::string package = std::string("PK\x03\x04", 4) + std::string(100000, 'z') + "the end";
};

TEST_F(SignatureTest, WhatMinisignSignsVerifies) {
  struct Case {
    const char* what;
    bool legacy;
    std::string trusted;  // empty: minisign's own "timestamp:…\tfile:…" comment, no version
    const char* announced;
  };
  // The announced version is compared only when the trusted comment has a version field, so
  // minisign's own comment is accepted. A field has to begin with "version:", which
  // "app-version:9.9.9" does not, and of two such fields the first counts. Leading v's are dropped
  // on both sides, so "vv1.4.1" matches "v1.4.1".
  const Case cases[] = {
      {"prehashed, minisign's own comment", false, "", "1.4.1"},
      {"legacy, minisign's own comment", true, "", "1.4.1"},
      {"prehashed, version field", false, "timestamp:1700000000\tversion:1.4.1", "1.4.1"},
      {"legacy, version field", true, "version:1.4.1\tfile:zelk.zip", "1.4.1"},
      {"leading v on both sides", false, "version:vv1.4.1", "v1.4.1"},
      {"build metadata equal", false, "version:1.4.1+b7", "1.4.1+b7"},
      {"not semantic versions, same text", false, "version:nightly", "nightly"},
      {"the first version field decides", false, "version:1.4.1\tversion:9.9.9", "1.4.1"},
      {"a field that only contains version: is not one", false, "app-version:9.9.9", "1.4.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sig = key.sign(package, c.trusted, c.legacy);
    // sign() returns an empty string when minisign fails.
    ASSERT_FALSE(sig.empty());
    auto decoded = decode_signature(sig);
    ASSERT_TRUE(decoded);
    // Confirms that minisign wrote the form the row asked for; otherwise both kinds of row could
    // pass on the same form.
    EXPECT_EQ(decoded->prehashed, !c.legacy);
    auto verified = verify_package(package, sig, public_key, c.announced);
    EXPECT_TRUE(verified) << verified.error();
  }
}

TEST_F(SignatureTest, TheFileReadBackVerifiesAsItsBytesDo) {
  // Sizes around the pieces the file is read in, and a file with one byte changed at the end.
  testkit::TempDir dir;
  // 262144 bytes. One byte less, the exact size and one byte more cover a short read, a full one
  // and a full one with a remainder.
  constexpr std::size_t kPiece = 1 << 18;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece}) {
    for (const bool legacy : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (legacy ? " legacy" : " prehashed"));
      std::string bytes(size, '\0');
      // The product alone would repeat every 256 bytes; the shifted index changes the pattern
      // every 512.
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
      const std::string sig = key.sign(bytes, "version:1.4.1", legacy);
      ASSERT_FALSE(sig.empty());
      const auto file = dir.path() / "package";
      testkit::write_file(file, bytes);
      auto verified = verify_package_file(file, sig, public_key, "1.4.1");
      EXPECT_TRUE(verified) << verified.error();
      // An empty file has no last byte to change or remove, and calling back() on it would be
      // undefined.
      if (size == 0) continue;
      bytes.back() ^= 0x01;
      testkit::write_file(file, bytes);
      EXPECT_FALSE(verify_package_file(file, sig, public_key, "1.4.1"));
      // The byte changed above is the one removed, so what remains is an exact prefix of the
      // signed data and only the missing end can cause the refusal.
      bytes.pop_back();
      testkit::write_file(file, bytes);
      EXPECT_FALSE(verify_package_file(file, sig, public_key, "1.4.1")) << "one byte short";
    }
  }
  // A file that cannot be read has to come back as an error like any other refusal.
  EXPECT_FALSE(verify_package_file(dir.path() / "missing", key.sign("x"), public_key, "1.4.1"));
}

TEST_F(SignatureTest, RefusesWhatDoesNotHold) {
  const std::string prehashed = key.sign(package, "version:1.4.1");
  const std::string legacy = key.sign(package, "version:1.4.1", /*legacy=*/true);
  MinisignKey other;
  ASSERT_TRUE(other.ok());
  std::string tampered = package;
  // Falls among the 100000 z's, well past the first bytes that tell the package kind.
  tampered[50000] ^= 0x01;
  std::string truncated = package.substr(0, package.size() - 1);

  // The trusted comment swapped for another one, the signature line kept: only the global
  // signature can tell.
  const std::string with_other_comment = key.sign(package, "version:1.4.0");
  // Undoes testkit::base64. Decoded data is shorter than its text, so a buffer of the text's size
  // is enough and is cut to the real length afterwards.
  auto file = [](const std::string& b64) {
    std::string out(b64.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(), b64.size(), nullptr,
                      &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(length);
    return out;
  };
  std::string forged = file(prehashed);
  const auto comment_at = forged.find("trusted comment: ");
  forged.replace(comment_at, forged.find('\n', comment_at) - comment_at, "trusted comment: version:1.4.2");
  const std::string forged_sig = testkit::base64(forged);

  struct Case {
    const char* what;
    std::string data;
    std::string sig;
    const char* announced;
  };
  // Build metadata has to be equal here, although semantic versioning ignores it when ordering
  // versions: +b7 against +b8, or against none, is refused. A signed "nightly" is compared as text
  // with the announced version.
  const Case cases[] = {
      {"prehashed, one byte changed", tampered, prehashed, "1.4.1"},
      {"legacy, one byte changed", tampered, legacy, "1.4.1"},
      {"prehashed, one byte short", truncated, prehashed, "1.4.1"},
      {"another key", package, other.sign(package, "version:1.4.1"), "1.4.1"},
      {"signed for 1.4.0, announced 1.4.1", package, with_other_comment, "1.4.1"},
      {"pre-release differs", package, key.sign(package, "version:1.4.1-rc.1"), "1.4.1"},
      {"build metadata differs", package, key.sign(package, "version:1.4.1+b7"), "1.4.1+b8"},
      {"build metadata missing on one side", package, key.sign(package, "version:1.4.1+b7"), "1.4.1"},
      {"not semantic versions, different text", package, key.sign(package, "version:nightly"), "1.4.1"},
      {"trusted comment rewritten", package, forged_sig, "1.4.2"},
      {"not base64", package, "not a signature!", "1.4.1"},
      {"a public key instead of a signature", package, key.public_key_setting(), "1.4.1"},
      {"empty", package, "", "1.4.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(verify_package(c.data, c.sig, public_key, c.announced));
  }
}

// A minisign signature file made here with libsodium: the plain form over `data`, the key
// identifier, the trusted comment and its global signature; `tweak` changes the signature first.
std::string plain_signature_file(const std::string& data, const unsigned char* secret, const unsigned char* key_id,
                                 const std::function<void(unsigned char*)>& tweak = {}) {
  // 32 bytes of R followed by 32 bytes of S; the tweaks below rely on this layout.
  unsigned char sig[64];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), secret);
  // Has to run before anything is built from the signature. The changed bytes then go into the
  // signature line and under the global signature alike, so the global signature still holds and
  // only the package signature is wrong.
  if (tweak) tweak(sig);
  // The signature line is 2 + 8 + 64 = 74 bytes: the algorithm mark for the plain form, the key
  // identifier and the signature.
  std::string line("Ed");
  line.append(reinterpret_cast<const char*>(key_id), 8);
  line.append(reinterpret_cast<const char*>(sig), 64);
  const std::string trusted = "version:1.4.1";
  // The global signature covers the 64 signature bytes followed by the comment's text, without the
  // "trusted comment: " prefix or the line end.
  std::string global_input(reinterpret_cast<const char*>(sig), 64);
  global_input += trusted;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                       global_input.size(), secret);
  auto b64 = [](const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a terminating NUL, which must not end up in the file.
    out.resize(out.size() - 1);
    return out;
  };
  const std::string file = "untrusted comment: made by the test\n" + b64(line) + "\ntrusted comment: " + trusted +
                           "\n" + b64(std::string(reinterpret_cast<const char*>(global), 64)) + "\n";
  // The two binary lines are encoded already; the whole file is encoded once more because
  // verify_package and PackageVerifier::start take it in that form.
  return b64(file);
}

TEST(PackageVerifierTest, PiecesVerifyAsTheWholeDoesAndAsLibsodiumDoes) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[32], sk[64];
  crypto_sign_keypair(pk, sk);
  PublicKey key;
  // Any value will do as long as the key and the signature line carry the same one.
  const unsigned char key_id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(key.key_id.data(), key_id, 8);
  std::memcpy(key.key.data(), pk, 32);
  // Ed25519 hashes the 32 bytes of R and the 32 of the public key ahead of the data, so 64 bytes
  // of data complete the first 128-byte block of SHA-512; 63 and 65 fall on either side.
  for (std::size_t size : {0u, 1u, 63u, 64u, 65u, 1000u, 200000u}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    randombytes_buf(data.data(), data.size());
    const std::string sig = plain_signature_file(data, sk, key_id);
    // Returns false whether start() or finish() refuses, so the checks below do not depend on
    // which of them notices.
    auto in_pieces = [&](const std::string& bytes, const std::string& signature) {
      auto verifier = PackageVerifier::start(signature, key, "1.4.1");
      if (!verifier) return false;
      std::string_view rest = bytes;
      while (!rest.empty()) {
        // Pieces are 1 to 5000 bytes long and never empty, so the loop ends. For empty data it
        // does not run at all, and finish() has to work without any update().
        const std::size_t n = std::min<std::size_t>(rest.size(), 1 + randombytes_uniform(5000));
        verifier->update(rest.substr(0, n));
        rest.remove_prefix(n);
      }
      return verifier->finish().has_value();
    };
    EXPECT_TRUE(in_pieces(data, sig));
    EXPECT_TRUE(verify_package(data, sig, key, "1.4.1"));
    if (size > 0) {
      std::string changed = data;
      changed[size / 2] ^= 0x01;
      EXPECT_FALSE(in_pieces(changed, sig));
    }
    // Also covers size 0, where there is no byte to change.
    EXPECT_FALSE(in_pieces(data + "x", sig));
    // A changed R, and an S made non-canonical by adding the group order: libsodium refuses
    // both, and so does the verifier.
    const std::string bad_r = plain_signature_file(data, sk, key_id, [](unsigned char* s) { s[0] ^= 0x04; });
    EXPECT_FALSE(in_pieces(data, bad_r));
    // S plus the group order satisfies the same curve equation as S, so a verifier that did not
    // check the range of S would accept this second signature for the same data.
    const std::string big_s = plain_signature_file(data, sk, key_id, [](unsigned char* s) {
      static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
      unsigned carry = 0;
      // Adds two little-endian numbers byte by byte: 0x20 + 0xed = 0x10d stores 0x0d and carries
      // 1. S is below the order and the order is just above 2^252, so the sum fits in 32 bytes and
      // nothing is carried out of the last one.
      for (int i = 0; i < 32; ++i) {
        const unsigned sum = s[32 + i] + order[i] + carry;
        s[32 + i] = static_cast<unsigned char>(sum);
        carry = sum >> 8;
      }
    });
    EXPECT_FALSE(in_pieces(data, big_s));
  }
}

TEST(PublicKeyTest, DecodesTheKeyFileAndRefusesOthers) {
  if (!testkit::kHostTools) GTEST_SKIP() << testkit::kNoHostTools;
  MinisignKey key;
  ASSERT_TRUE(key.ok());
  const std::string setting = key.public_key_setting();
  auto decoded = decode_public_key(setting);
  ASSERT_TRUE(decoded) << decoded.error();
  // The key id in the file's comment is the identifier read as a little-endian number, in hex
  // without leading zeros.
  const std::string file = [&] {
    std::string out(setting.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), setting.data(), setting.size(),
                      nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(length);
    return out;
  }();
  std::uint64_t id = 0;
  // Starts at the last byte, which ends up highest: the bytes 01 02 followed by six zeros give
  // 0x201, printed as "201".
  for (int i = 7; i >= 0; --i) id = id << 8 | decoded->key_id[i];
  // Sixteen hex digits for 64 bits and the terminating NUL.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%" PRIX64, id);
  // The line end in the pattern makes the whole number match, not just its beginning.
  EXPECT_NE(file.find(std::string("minisign public key ") + hex + "\n"), std::string::npos) << file;

  // (The production key's setting is checked where the released program starts: a key that
  // does not decode stops it.)
  for (const char* bad : {"", "!!!!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK" /* one comment line */,
                          "UldRK2dvTThaNlpUV1BZQzhmSkp3dXdpZGVIeGdBekw2QWVCWm1oVk50bTlma0ZNSThqNW9waE4K"}) {
    SCOPED_TRACE(bad);
    // The last: a bare key line that decodes, taken; the others are refused.
    const bool bare_line = std::string(bad).starts_with("UldR");
    // The prefix singles out the last entry of the list, the only one expected to decode.
    EXPECT_EQ(decode_public_key(bad).has_value(), bare_line);
  }
}

}  // namespace
}  // namespace zelk::updater
