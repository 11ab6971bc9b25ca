// Package verification against signatures made by the real minisign tool.
#include "src/updater/signature.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>

#include "tests/updater/minisign_kit.h"

namespace zelk::updater {
namespace {

using testkit::MinisignKey;

class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::kHostTools) GTEST_SKIP() << testkit::kNoHostTools;
    ASSERT_TRUE(key.ok()) << "minisign -G failed (is Debian's minisign installed?)";
    auto decoded = decode_public_key(key.public_key_setting());
    ASSERT_TRUE(decoded) << decoded.error();
    public_key = *decoded;
  }

  MinisignKey key;
  PublicKey public_key;
  const std::string package = std::string("PK\x03\x04", 4) + std::string(100000, 'z') + "the end";
};

TEST_F(SignatureTest, WhatMinisignSignsVerifies) {
  struct Case {
    const char* what;
    bool legacy;
    std::string trusted;  // empty: minisign's own "timestamp:…\tfile:…" comment, no version
    const char* announced;
  };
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
    ASSERT_FALSE(sig.empty());
    auto decoded = decode_signature(sig);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->prehashed, !c.legacy);
    auto verified = verify_package(package, sig, public_key, c.announced);
    EXPECT_TRUE(verified) << verified.error();
  }
}

TEST_F(SignatureTest, RefusesWhatDoesNotHold) {
  const std::string prehashed = key.sign(package, "version:1.4.1");
  const std::string legacy = key.sign(package, "version:1.4.1", /*legacy=*/true);
  MinisignKey other;
  ASSERT_TRUE(other.ok());
  std::string tampered = package;
  tampered[50000] ^= 0x01;
  std::string truncated = package.substr(0, package.size() - 1);

  // The trusted comment swapped for another one, the signature line kept: only the global
  // signature can tell.
  const std::string with_other_comment = key.sign(package, "version:1.4.0");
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
  for (int i = 7; i >= 0; --i) id = id << 8 | decoded->key_id[i];
  char hex[17];
  std::snprintf(hex, sizeof hex, "%" PRIX64, id);
  EXPECT_NE(file.find(std::string("minisign public key ") + hex + "\n"), std::string::npos) << file;

  // (The production key's setting is checked where the released program starts: a key that
  // does not decode stops it.)
  for (const char* bad : {"", "!!!!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK" /* one comment line */,
                          "UldRK2dvTThaNlpUV1BZQzhmSkp3dXdpZGVIeGdBekw2QWVCWm1oVk50bTlma0ZNSThqNW9waE4K"}) {
    SCOPED_TRACE(bad);
    // The last: a bare key line that decodes, taken; the others are refused.
    const bool bare_line = std::string(bad).starts_with("UldR");
    EXPECT_EQ(decode_public_key(bad).has_value(), bare_line);
  }
}

}  // namespace
}  // namespace zelk::updater
