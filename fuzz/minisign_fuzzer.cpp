// minisign key and signature texts, their verification and the signed
// version in the trusted comment. The input is a mode byte, the key text, a
// NUL, the signature text, a NUL and the signed data. With the mode's low
// bit set, the two texts are the files themselves and are base64-encoded
// here first, so the fuzzer reaches the file layout behind the outer layer.
// A key text that does not read gives way to the built-in key. A signature
// that verifies must stop verifying when the data or the trusted comment
// changes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "fuzz/fuzz_support.h"
#include "update/minisign.h"
#include "update/signed_version.h"

using namespace velmora;

namespace {

const MinisignPublicKey& built_in_key() {
  static const MinisignPublicKey key = [] {
    auto parsed = parse_minisign_public_key(build::kUpdatePubkey);
    if (!parsed) fuzz::fail("the built-in key does not read", parsed.error().message());
    return *parsed;
  }();
  return key;
}

void check_tampering_is_seen(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::vector<uint8_t> data) {
  if (!data.empty()) {
    data[data.size() / 2] ^= 0x01;
    fuzz::require(!verify_minisign(key, signature, data), "changed data still verifies");
    data[data.size() / 2] ^= 0x01;
  }
  data.push_back(0);
  fuzz::require(!verify_minisign(key, signature, data), "longer data still verifies");
  data.pop_back();

  MinisignSignature changed = signature;
  changed.trusted_comment += "\tversion:99.0.0";
  fuzz::require(!verify_minisign(key, changed, data), "a changed trusted comment still verifies");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteCursor cursor(data, size);
  const bool files = (cursor.take_byte() & 1) != 0;
  std::string key_text(cursor.take_until('\0'));
  std::string signature_text(cursor.take_until('\0'));
  const std::string_view signed_bytes = cursor.rest();
  if (files) {
    key_text = fuzz::base64_encode(key_text);
    signature_text = fuzz::base64_encode(signature_text);
  }

  const auto parsed_key = parse_minisign_public_key(key_text);
  if (!parsed_key)
    fuzz::require(!parsed_key.error().message().empty(), "refused key without a reason");
  const MinisignPublicKey& key = parsed_key ? *parsed_key : built_in_key();

  const auto signature = parse_minisign_signature(signature_text);
  if (!signature) {
    fuzz::require(!signature.error().message().empty(), "refused signature without a reason");
    return 0;
  }
  fuzz::require(fuzz::is_valid_utf8(signature->trusted_comment),
                "the trusted comment is not valid UTF-8");
  fuzz::require(signature->trusted_comment.find('\n') == std::string::npos,
                "the trusted comment runs over its line");

  const std::vector<uint8_t> bytes(signed_bytes.begin(), signed_bytes.end());
  if (verify_minisign(key, *signature, bytes)) check_tampering_is_seen(key, *signature, bytes);

  // The version field: a comment without one passes for any version, and
  // one with it passes for the version it names.
  const std::string& comment = signature->trusted_comment;
  std::optional<std::string> named;
  for (size_t start = 0; start <= comment.size();) {
    const size_t tab = std::min(comment.find('\t', start), comment.size());
    const std::string field = comment.substr(start, tab - start);
    if (field.starts_with("version:")) {
      named = field.substr(8);
      break;
    }
    start = tab + 1;
  }
  if (!named) {
    fuzz::require(check_signed_version(comment, "5.5.5").has_value(),
                  "a comment without a version refused a version", comment);
  } else {
    fuzz::require(check_signed_version(comment, *named).has_value(),
                  "a signed version refused itself", comment);
  }
  return 0;
}
