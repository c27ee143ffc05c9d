// Signatures made by the real minisign program at test time, verified by the
// update client's own reader.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/update_test_support.h"
#include "update/base64.h"
#include "update/minisign.h"
#include "update/signed_version.h"

namespace velmora {
namespace {

using namespace update_test;
using testing::HasSubstr;

// Verifies as the install step does: key and signature from their base64
// texts, then the bytes, then the signed version.
Result<void> verify_as_installed(const std::string& pubkey, const std::string& signature,
                                 const std::vector<uint8_t>& package,
                                 const std::string& announced_version) {
  // The first failing step ends the function with its own error, so the message a test sees tells
  // which step refused.
  const auto key = TRY(parse_minisign_public_key(pubkey));
  const auto parsed = TRY(parse_minisign_signature(signature));
  TRY_VOID(verify_minisign(key, parsed, package));
  // The trusted comment counts only once verify_minisign has accepted it. Reading the version
  // earlier would act on text that could have been changed.
  return check_signed_version(parsed.trusted_comment, announced_version);
}

// Each test gets its own package file in its own folder. sign() works on the file and verification
// on package_, so the two must hold the same bytes.
class MinisignSignatures : public testing::Test {
 protected:
  void SetUp() override {
    package_path_ = folder_ / "package.bin";
    std::string content = "MZ";
    // The cast keeps the low eight bits, so i = 37 gives 259 and the byte 3. As 7 is odd, 256
    // steps pass through all byte values, zero and newline included. With "MZ" the package has
    // 5002 bytes.
    for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 7);
    write_file(package_path_, content);
    package_ = read_bytes(package_path_);
  }

  // `comment` becomes the trusted comment of the signature. The result is base64 text, the form
  // parse_minisign_signature takes.
  std::string sign(const std::string& comment,
                   SignatureFormat format = SignatureFormat::Prehashed) {
    return sign_with_minisign(package_path_, dev_secret_key(), comment, format);
  }

  // The signature file's text, changed by `edit`, in base64 again.
  static std::string edited(const std::string& signature,
                            const std::function<void(std::string&)>& edit) {
    // The result is used unchecked, so `signature` must be valid base64, such as the text sign()
    // returns.
    const auto decoded = base64_decode(signature);
    std::string text(decoded->begin(), decoded->end());
    edit(text);
    return base64_encode(text);
  }

  TempFolder folder_;
  fs::path package_path_;
  std::vector<uint8_t> package_;
  // The public half of the key that sign() uses. A test that needs a stranger's signature makes a
  // second pair.
  const std::string pubkey_ = pubkey_setting(dev_public_key());
};

TEST_F(MinisignSignatures, BothAlgorithmsVerify) {
  const std::string prehashed = sign("timestamp:1\tfile:package.bin");
  const std::string legacy = sign("timestamp:1\tfile:package.bin", SignatureFormat::Legacy);
  // The algorithms are checked by themselves, because a successful verification would not show
  // that two different formats were used.
  EXPECT_EQ(parse_minisign_signature(prehashed)->algorithm, SignatureAlgorithm::Ed25519Prehashed);
  EXPECT_EQ(parse_minisign_signature(legacy)->algorithm, SignatureAlgorithm::Ed25519);
  // The comment has no version field, and such a signature passes whatever version is announced
  // here.
  EXPECT_TRUE(verify_as_installed(pubkey_, prehashed, package_, "5.6.0"));
  EXPECT_TRUE(verify_as_installed(pubkey_, legacy, package_, "5.6.0"));
  EXPECT_EQ(parse_minisign_signature(prehashed)->trusted_comment, "timestamp:1\tfile:package.bin");
}

TEST_F(MinisignSignatures, ATamperedByteFails) {
  // A legacy signature covers the file itself and a prehashed one covers its hash, so the change
  // has to be noticed on both ways.
  for (const auto format : {SignatureFormat::Prehashed, SignatureFormat::Legacy}) {
    const std::string signature = sign("file:package.bin", format);
    auto tampered = package_;
    // Flips one bit at index 2501 of 5002. The length stays the same, so only the content can give
    // the change away.
    tampered[tampered.size() / 2] ^= 0x01;
    const auto result = verify_as_installed(pubkey_, signature, tampered, "5.6.0");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "The signature verification failed");
  }
}

TEST_F(MinisignSignatures, ASignatureFromAnotherKeyFails) {
  const KeyPair other = make_key_pair(folder_.path(), "other");
  const std::string signature =
      sign_with_minisign(package_path_, other.secret_key, "file:package.bin");
  const auto result = verify_as_installed(pubkey_, signature, package_, "5.6.0");
  ASSERT_FALSE(result);
  // The key ids differ, and that is reported with a text of its own, apart from the one for a
  // signature that does not fit the bytes.
  EXPECT_EQ(result.error().message(),
            "The signature was created with a different key than the one provided");
  // The other key's own public key accepts it.
  EXPECT_TRUE(verify_as_installed(pubkey_setting(other.public_key), signature, package_, "5.6.0"));
}

TEST_F(MinisignSignatures, AnotherKeyWithTheSameIdStillFails) {
  // Only the key id is copied: the signature bytes must fail on their own.
  const KeyPair other = make_key_pair(folder_.path(), "other");
  const std::string signature =
      sign_with_minisign(package_path_, other.secret_key, "file:package.bin");
  auto parsed = parse_minisign_signature(signature);
  auto key = parse_minisign_public_key(pubkey_);
  ASSERT_TRUE(parsed && key);
  // With its own id the signature would end in the different-key error of the test above, and the
  // signature bytes would not be what refuses it.
  parsed->key_id = key->key_id;
  const auto result = verify_minisign(*key, *parsed, package_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "The signature verification failed");
}

TEST_F(MinisignSignatures, AChangedTrustedCommentFails) {
  const std::string signature = sign("file:package.bin\tversion:5.6.0");
  const std::string swapped = edited(signature, [](std::string& text) {
    // 13 is the length of "version:5.6.0", and the new text is as long, so the layout of the
    // signature file stays intact.
    text.replace(text.find("version:5.6.0"), 13, "version:5.6.1");
  });
  // 5.6.1 is announced to agree with the swapped comment. The version check would pass, which
  // leaves the signature over the comment as the reason to refuse.
  const auto result = verify_as_installed(pubkey_, swapped, package_, "5.6.1");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "The signature verification failed");
}

// Each row's comment is really signed before it is checked, so a row with `accepted` false is
// refused for its version and not for its signature.
struct SignedVersionCase {
  const char* trusted_comment;
  const char* announced;
  bool accepted;
};

// The fixture is already a testing::Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class SignedVersion : public MinisignSignatures,
                      public testing::WithParamInterface<SignedVersionCase> {};

TEST_P(SignedVersion, MustMatchTheAnnouncedVersion) {
  const auto& c = GetParam();
  const auto result = verify_as_installed(pubkey_, sign(c.trusted_comment), package_, c.announced);
  // A wrongly accepted row has no error to read, hence the test of `result` before its message is
  // taken.
  EXPECT_EQ(result.has_value(), c.accepted) << (result ? "" : result.error().message());
}

// Fields are separated by tabs. A leading "v" is ignored, so v5.6.1 matches 5.6.1. "file:x
// version:5.6.0" holds a space and no tab, so it is one field that starts with "file:"; it names
// no version and is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignedVersion,
    testing::Values(SignedVersionCase{"timestamp:1\tfile:x", "5.6.1", true},
                    SignedVersionCase{"timestamp:1\tversion:5.6.1", "5.6.1", true},
                    SignedVersionCase{"version:v5.6.1\tfile:x", "5.6.1", true},
                    SignedVersionCase{"timestamp:1\tversion:5.6.0", "5.6.1", false},
                    // Build metadata counts here, unlike in precedence.
                    SignedVersionCase{"version:5.6.1+a", "5.6.1+b", false},
                    SignedVersionCase{"version:5.6.1+a", "5.6.1+a", true},
                    // The first version field decides.
                    SignedVersionCase{"version:5.6.1\tversion:9.9.9", "5.6.1", true},
                    // A field that is not a version must match as text.
                    SignedVersionCase{"version:nightly", "5.6.1", false},
                    // "version" must start the field.
                    SignedVersionCase{"file:x version:5.6.0", "5.6.1", true}));

TEST(SignedVersionText, NamesBothVersions) {
  // The version sits between two other fields, so the message also shows that it is cut at the
  // next tab. No signature is needed, as the check takes the plain comment.
  const auto result = check_signed_version("timestamp:1\tversion:5.6.0\tfile:x", "5.6.1");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "The update was signed for version 5.6.0 but the update endpoint announced version "
            "5.6.1. The endpoint response may have been tampered with to force installing a "
            "different release.");
  // The counterpart of the refused "nightly" row above: text that is no version passes when both
  // sides are equal.
  EXPECT_TRUE(check_signed_version("version:nightly", "nightly"));
}

TEST_F(MinisignSignatures, MalformedSignatureTexts) {
  const std::string signature = sign("file:package.bin");
  struct Case {
    std::string text;
    std::string error;
  };
  // The edited cases start from a good signature and spoil one thing. The first keeps only the
  // untrusted comment line. The second searches with the newline in front, because "untrusted
  // comment: " in the first line also contains the words. The last starts its search before the
  // final newline, so it finds the one ahead of the last line and cuts that line off.
  const std::vector<Case> cases = {
      {"not base64!", "Invalid symbol 32, offset 3."},
      {signature + "\n", "Invalid symbol 10, offset " + std::to_string(signature.size()) + "."},
      {edited(signature, [](std::string& t) { t = t.substr(0, t.find('\n')); }),
       "Invalid encoding in minisign data"},
      {edited(signature,
              [](std::string& t) { t.replace(t.find("\ntrusted comment: ") + 1, 7, "Trusted"); }),
       "Invalid encoding in minisign data"},
      {edited(signature,
              [](std::string& t) {
                // Cut the signature line short.
                const size_t start = t.find('\n') + 1;
                // Four symbols are three whole bytes, so the line stays valid base64 and decodes
                // to 71 bytes in place of 74. The length is what is wrong, and it is reported
                // although the algorithm letters are gone too.
                t.erase(start, 4);
              }),
       "Invalid encoding in minisign data"},
      {edited(signature,
              [](std::string& t) {
                // "RU" starts the base64 of "ED"; "RX" gives "E" and another letter.
                t[t.find('\n') + 2] = 'X';
              }),
       "This signature algorithm is not supported by this implementation"},
      {edited(signature, [](std::string& t) { t.erase(t.rfind('\n', t.size() - 2)); }),
       "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_minisign_signature(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message(), c.error) << c.text;
  }
}

TEST(MinisignText, NotUtf8IsExplained) {
  // The bytes FF and FE do not occur in UTF-8. The base64 around them is valid, so the failure
  // comes from the text inside.
  const std::string text = base64_encode("untrusted comment: \xFF\xFE\n");
  const auto parsed = parse_minisign_signature(text);
  ASSERT_FALSE(parsed);
  // The message quotes the base64 text as it was given, so that the wrong setting can be found by
  // searching for it.
  EXPECT_THAT(parsed.error().message(), HasSubstr("`" + text + "`"));
  EXPECT_THAT(parsed.error().message(), HasSubstr("not decodable"));
  EXPECT_THAT(parsed.error().message(),
              HasSubstr("content of the signature file made by the release packaging step"));
}

TEST(MinisignPublicKey, ReadsTheDevelopmentKey) {
  const auto key = parse_minisign_public_key(pubkey_setting(dev_public_key()));
  ASSERT_TRUE(key) << key.error().message();
  // The id that minisign prints, D012AEA4BE3B134F, is stored little-endian.
  const MinisignKeyId expected = {0x4F, 0x13, 0x3B, 0xBE, 0xA4, 0xAE, 0x12, 0xD0};
  EXPECT_EQ(key->key_id, expected);

  // A text that ends after the comment line has no key line to read.
  const auto truncated = parse_minisign_public_key(base64_encode("untrusted comment: x\n"));
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().message(), "Invalid encoding in minisign data");
  // "a2V5" is a complete group, so the "*" after it, code 42, stands at offset 4. Symbol errors
  // reach the caller with the decoder's own words.
  const auto bad_symbol = parse_minisign_public_key("a2V5*");
  ASSERT_FALSE(bad_symbol);
  EXPECT_EQ(bad_symbol.error().message(), "Invalid symbol 42, offset 4.");
}

}  // namespace
}  // namespace velmora
