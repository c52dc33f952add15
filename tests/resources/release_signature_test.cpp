// Release signatures: what a key signs verifies, and every change to the
// bytes, the signature or the key is refused with its reason.
#include <gtest/gtest.h>

#include "resources/ReleaseSignature.h"

namespace {

namespace sig = TarnCore::ReleaseSignature;

// Walks one chain from key pair to release key to signature to check, then alters one input at a
// time. The second pair exists only to supply a well-formed key that did not sign.
TEST(ReleaseSignature, ASignatureVerifiesOnlyForItsBytesAndItsKey) {
  const sig::KeyPair pair = sig::GenerateKeyPair();
  const sig::KeyPair other = sig::GenerateKeyPair();
  // ReleaseKeyOf takes either half of the pair and must give the same text, so the release key can
  // be recovered from the private PEM alone.
  EXPECT_EQ(sig::ReleaseKeyOf(pair.privatePem), pair.releaseKey);
  EXPECT_EQ(sig::ReleaseKeyOf(pair.publicPem), pair.releaseKey);
  // The DER form of an Ed25519 public key is a fixed 12-byte header and 32 key bytes. Twelve
  // divides by three, so the header fills exactly 16 base64 characters whatever the key is, and
  // the 44 bytes together make 60.
  EXPECT_EQ(pair.releaseKey.rfind("MCowBQYDK2VwAyEA", 0), 0u) << pair.releaseKey;
  EXPECT_EQ(pair.releaseKey.size(), 60u);

  const std::string data = R"({"appVersion":"1.0","assetTotalHash":"abc"})";
  const std::string good = sig::Sign(pair.privatePem, data);
  ASSERT_EQ(good.size(), sig::kSignatureSize);
  EXPECT_EQ(sig::Sign(pair.privatePem, data), good);  // deterministic: packs stay reproducible
  std::string why;
  EXPECT_TRUE(sig::Verify(pair.releaseKey, data, good, &why)) << why;
  // Empty data is a message like any other: it has a signature of its own and must not be taken
  // for missing input.
  EXPECT_TRUE(sig::Verify(pair.releaseKey, "", sig::Sign(pair.privatePem, ""), &why)) << why;

  std::string flippedSig = good;
  // Flips one bit and keeps the length at 64, so the refusal has to come from the signature check
  // and not from the size check.
  flippedSig[10] ^= 1;
  std::string flippedData = data;
  flippedData.back() = ' ';
  // Each reason is looked for inside the message, so a row may give only its end. The truncated
  // key keeps 56 characters, a multiple of four: it still decodes as base64, to 42 bytes, and
  // fails one step later, as DER.
  const struct {
    const char* what;
    std::string key, data, signature, reason;
  } refused[] = {
      {"another byte", pair.releaseKey, flippedData, good, "it does not match the release key"},
      {"one more byte", pair.releaseKey, data + "\n", good, "it does not match the release key"},
      {"a flipped signature bit", pair.releaseKey, data, flippedSig, "it does not match the release key"},
      {"another key", other.releaseKey, data, good, "it does not match the release key"},
      {"a short signature", pair.releaseKey, data, good.substr(0, 63), "it has 63 bytes, not 64"},
      {"an empty signature", pair.releaseKey, data, "", "it has 0 bytes, not 64"},
      {"a long signature", pair.releaseKey, data, good + "x", "it has 65 bytes, not 64"},
      {"a key that is not base64", "MCow!!", data, good, "the release key is not an Ed25519 public key (not base64)"},
      {"a key of other bytes", "AAAA", data, good, "(not a DER public key)"},
      {"a truncated key", pair.releaseKey.substr(0, 56), data, good, "(not a DER public key)"},
      {"no key", "", data, good, "(not base64)"},
  };
  for (const auto& c : refused) {
    // Without this, a reason left by the previous row could satisfy the search below.
    why.clear();
    EXPECT_FALSE(sig::Verify(c.key, c.data, c.signature, &why)) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}

TEST(ReleaseSignature, KeysOfOtherKindsAreRefused) {
  // A P-256 public key, in both forms a release key could be confused with.
  const std::string ecBody =
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAExsetSaq2LHYtAuQV9Z780/m7e6uLvSv0c6He7SA/d5QqUr6KdMpHVNywBpwOn0SErJskva8PibNtwAjtT/lgSA==";
  const std::string ecPem = "-----BEGIN PUBLIC KEY-----\n" + ecBody.substr(0, 64) + "\n" + ecBody.substr(64) +
                            "\n-----END PUBLIC KEY-----\n";
  // EXPECT_THROW cannot check the message, hence the explicit try. ADD_FAILURE records the failure
  // without throwing, so it does not end up in the handler.
  try {
    sig::ReleaseKeyOf(ecPem);
    ADD_FAILURE() << "an EC key was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "not an Ed25519 key");
  }
  EXPECT_THROW(sig::ReleaseKeyOf("not a key"), std::runtime_error);
  std::string why;
  // The same key without its PEM frame goes through the other entry point, which reports through
  // its result and the reason instead of throwing.
  EXPECT_FALSE(sig::IsReleaseKey(ecBody, &why));
  EXPECT_NE(why.find("another kind of key"), std::string::npos) << why;
  // 400 is a multiple of four and 'A' is a base64 character, so only the length is left to object
  // to.
  EXPECT_FALSE(sig::IsReleaseKey(std::string(400, 'A'), &why));
  EXPECT_NE(why.find("too long"), std::string::npos) << why;
  const sig::KeyPair pair = sig::GenerateKeyPair();
  EXPECT_THROW(sig::Sign(pair.publicPem, "x"), std::runtime_error);  // a public key cannot sign
  EXPECT_TRUE(sig::IsReleaseKey(pair.releaseKey));
}

}  // namespace
