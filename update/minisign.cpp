/*
 * Decodes minisign keys and signatures and checks a package against them. Both parsers first undo
 * the base64 around the whole file and split it into lines, then decode the binary lines, whose
 * exact length is checked before they are cut at fixed offsets. Verification takes the two parsed
 * structures and needs three things to hold: matching key ids, a valid signature over the data and
 * a valid global signature over the trusted comment.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "update/base64.h"

namespace velmora {
namespace {

constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

Error invalid_encoding() {
  return Error("Invalid encoding in minisign data");
}

Error unsupported_algorithm() {
  return Error("This signature algorithm is not supported by this implementation");
}

// The outer layer: the whole file, base64-encoded into one string, must give
// UTF-8 text back.
Result<std::vector<std::string>> decode_file_lines(std::string_view base64_text) {
  const std::vector<uint8_t> bytes = TRY(base64_decode(base64_text));
  std::string text(bytes.begin(), bytes.end());
  if (text::utf8_lossy(text) != text)
    return Error("The text `" + std::string(base64_text) +
                 "` is not decodable as UTF-8: it must be the content of the signature file "
                 "made by the release packaging step, given as a string");
  // Splitting keeps empty lines, so indexes match the file's line numbers less one. Text ending in
  // a newline gives a last empty element: "a\nb\n" becomes "a", "b" and "".
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    // Without a further newline the count is npos, which makes substr take the rest of the text.
    lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// One binary line of the file: base64 of exactly `size` bytes.
Result<std::vector<uint8_t>> decode_line(const std::vector<std::string>& lines, size_t index,
                                         size_t size) {
  if (lines.size() <= index) return invalid_encoding();
  auto bytes = base64_decode(lines[index]);
  // Bad base64 and a wrong length give the same error. The exact size is what lets callers copy
  // from fixed offsets without checking bounds again.
  if (!bytes || bytes->size() != size) return invalid_encoding();
  return std::move(bytes).value();
}

bool is_ed_tag(uint8_t first, uint8_t second) {
  return first == 'E' && (second == 'd' || second == 'D');
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_text) {
  const auto lines = TRY(decode_file_lines(base64_text));
  // The key is on the second line: 2 bytes of algorithm tag, 8 of key id and 32 of key, 42 in all.
  // The copies below start at offsets 2 and 10 for that reason.
  const auto bytes = TRY(decode_line(lines, 1, 2 + 8 + 32));
  if (!is_ed_tag(bytes[0], bytes[1])) return unsupported_algorithm();
  MinisignPublicKey key;
  std::copy_n(bytes.begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes.begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_text) {
  const auto lines = TRY(decode_file_lines(base64_text));
  // Same layout as the key line, but with a 64-byte signature after the key id, so 74 bytes.
  const auto bytes = TRY(decode_line(lines, 1, 2 + 8 + 64));
  if (!is_ed_tag(bytes[0], bytes[1])) return unsupported_algorithm();
  // The size test must come first, as lines[2] may not exist. The fourth line needs no such test
  // here because decode_line makes its own.
  if (lines.size() < 3 || !text::starts_with(lines[2], kTrustedCommentPrefix))
    return invalid_encoding();
  const auto global = TRY(decode_line(lines, 3, 64));

  MinisignSignature signature;
  // The tag check above lets only 'd' or 'D' through as the second byte, so anything but 'D' is
  // the plain algorithm.
  signature.algorithm =
      bytes[1] == 'D' ? SignatureAlgorithm::Ed25519Prehashed : SignatureAlgorithm::Ed25519;
  std::copy_n(bytes.begin() + 2, 8, signature.key_id.begin());
  std::copy_n(bytes.begin() + 10, 64, signature.signature.begin());
  // The prefix is dropped because the global signature covers only the text after it.
  signature.trusted_comment = lines[2].substr(kTrustedCommentPrefix.size());
  std::copy(global.begin(), global.end(), signature.global_signature.begin());
  return signature;
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const uint8_t> data) {
  // sodium_init returns 1 when the library was already initialised, so only a negative value is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return Error("the cryptography library could not be initialised");
  // Comparing ids gives a clearer message for a wrong key. It proves nothing about the signature,
  // which is still checked below.
  if (key.key_id != signature.key_id)
    return Error("The signature was created with a different key than the one provided");

  const Error failed("The signature verification failed");
  int status = 0;
  if (signature.algorithm == SignatureAlgorithm::Ed25519Prehashed) {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    // The hash is unkeyed, hence the null key of length 0. The output length is an input to
    // BLAKE2b, so a shorter digest would be a different value, not a truncated one, and would not
    // verify.
    if (crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0) != 0)
      return failed;
    status = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                         key.key.data());
  } else {
    status = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                         key.key.data());
  }
  if (status != 0) return failed;

  // The global signature binds the trusted comment to this signature, so the
  // comment (and the version it may carry) cannot be swapped.
  std::vector<uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  // The order matters: 64 signature bytes, then the comment, so a 20-byte comment gives 84 signed
  // bytes. This concatenation is verified as it is, without prehashing, for both algorithms.
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0)
    return failed;
  return ok();
}

}  // namespace velmora
