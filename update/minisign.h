#pragma once

// minisign public keys and signatures, each given as the base64 text of the
// whole file that minisign writes, and the verification of a package with
// them. Both signature algorithms are read: "Ed" signs the bytes themselves,
// "ED" signs their BLAKE2b-512 digest.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velmora {

enum class SignatureAlgorithm { Ed25519, Ed25519Prehashed };

using MinisignKeyId = std::array<uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::Ed25519Prehashed;
  MinisignKeyId key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// Reads the base64 text of a ".pub" file (a comment line, then the key line).
[[nodiscard]] Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_text);

// Reads the base64 text of a signature file (untrusted comment, signature,
// trusted comment, global signature).
[[nodiscard]] Result<MinisignSignature> parse_minisign_signature(std::string_view base64_text);

// Checks that `signature` was made by `key` over `data` and that its trusted
// comment is the one that was signed with it.
[[nodiscard]] Result<void> verify_minisign(const MinisignPublicKey& key,
                                           const MinisignSignature& signature,
                                           std::span<const uint8_t> data);

}  // namespace velmora
