// The third-party libraries, as built for Windows, give the answers that the
// update client and the asset table rely on.

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <zip.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "beside_exe.h"

namespace {

// Two hex digits make one byte, so "72" gives the single byte 0x72. Bad input marks the test as
// failed but does not stop it, so the caller still gets a vector back.
std::vector<unsigned char> from_hex(std::string_view hex) {
  std::vector<unsigned char> bytes(hex.size() / 2);
  size_t length = 0;
  if (sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &length,
                     nullptr) != 0) {
    ADD_FAILURE() << "bad hex in test data: " << hex;
  }
  bytes.resize(length);
  return bytes;
}

class Sodium : public ::testing::Test {
 protected:
  // sodium_init gives 0 the first time, 1 when the library is already set up and -1 on failure. It
  // runs before each test of the fixture, so 1 has to pass too.
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

// RFC 8032, section 7.1, tests 1 and 2.
struct Ed25519Case {
  // The fields are hex text: 64 digits for the 32-byte key and 128 for the 64-byte signature,
  // sizes the test asserts before it verifies.
  const char* public_key;
  const char* message;
  const char* signature;
};
constexpr std::array kEd25519Cases{
    Ed25519Case{"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
                "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    Ed25519Case{"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
                "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
};

// The untouched signature is checked first; only once it passes do the refusals below show that
// the alteration was noticed, rather than a wrong key or a verifier that refuses everything.
TEST_F(Sodium, Ed25519AcceptsTheRfcSignaturesAndRefusesAlteredOnes) {
  for (const auto& c : kEd25519Cases) {
    auto key = from_hex(c.public_key);
    auto message = from_hex(c.message);
    auto signature = from_hex(c.signature);
    ASSERT_EQ(key.size(), crypto_sign_PUBLICKEYBYTES);
    ASSERT_EQ(signature.size(), crypto_sign_BYTES);
    EXPECT_EQ(
        crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()),
        0)
        << c.public_key;

    auto forged = signature;
    // One flipped bit is the smallest possible change: in the first case byte 10 goes from e2 to
    // e3.
    forged[10] ^= 0x01;
    EXPECT_NE(
        crypto_sign_verify_detached(forged.data(), message.data(), message.size(), key.data()), 0)
        << c.public_key;

    // Here the original signature is used again and the message differs by one appended zero byte,
    // so "72" becomes 72 00.
    message.push_back(0x00);
    EXPECT_NE(
        crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()),
        0)
        << c.public_key;
  }
}

// RFC 7693, appendix A.
TEST_F(Sodium, Blake2b512OfAbcIsTheRfcDigest) {
  std::array<unsigned char, 64> digest{};
  const std::string input = "abc";
  // No key is passed, which gives the plain hash. The digest length is itself an input to BLAKE2b,
  // so asking for fewer than 64 bytes would give a different digest, not a prefix of this one.
  ASSERT_EQ(crypto_generichash(digest.data(), digest.size(),
                               reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                               nullptr, 0),
            0);
  // Two digits for each of the 64 bytes, plus the terminating null: 129.
  std::array<char, 129> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  EXPECT_STREQ(hex.data(),
               "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
               "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

TEST(Brotli, RoundTripsAndRefusesACorruptStream) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Abrindo o Workspace… linha " + std::to_string(i) + "\n";

  std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(text.size()));
  // Holds the buffer's capacity going in and the number of bytes written coming out; the decoder's
  // size below works the same way.
  size_t packed_size = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const uint8_t*>(text.data()),
                                    &packed_size, packed.data()));
  // The 200 lines differ only in their number, so a working compressor gets far below a quarter of
  // the text.
  EXPECT_LT(packed_size, text.size() / 4);

  std::string unpacked(text.size(), '\0');
  size_t unpacked_size = unpacked.size();
  ASSERT_EQ(BrotliDecoderDecompress(packed_size, packed.data(), &unpacked_size,
                                    reinterpret_cast<uint8_t*>(unpacked.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  // Cut to the reported size, so that an output that is too short fails the comparison.
  unpacked.resize(unpacked_size);
  EXPECT_EQ(unpacked, text);

  // A stream cut short must be reported, not taken as a shorter text.
  unpacked_size = unpacked.size();
  // The output buffer still has room for the whole text, so a refusal comes from the missing half
  // of the input.
  EXPECT_NE(BrotliDecoderDecompress(packed_size / 2, packed.data(), &unpacked_size,
                                    reinterpret_cast<uint8_t*>(unpacked.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
}

TEST(Zlib, Crc32AndRoundTrip) {
  const std::string check = "123456789";
  // The well-known check value of CRC-32 over the nine ASCII digits.
  EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(check.data()), 9), 0xCBF43926u);

  std::string text(5000, 'v');
  uLongf packed_size = compressBound(text.size());
  std::vector<Bytef> packed(packed_size);
  ASSERT_EQ(compress2(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(text.data()),
                      text.size(), Z_BEST_COMPRESSION),
            Z_OK);
  std::string unpacked(text.size(), '\0');
  uLongf unpacked_size = unpacked.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &unpacked_size, packed.data(),
                       packed_size),
            Z_OK);
  EXPECT_EQ(unpacked, text);
}

struct ZipCloser {
  // zip_discard closes the archive without writing anything back and releases the source it took
  // over.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

// Returns a marker in angle brackets instead of failing, so the caller's comparison prints which
// step went wrong.
std::string read_entry(zip_t* archive, const char* name) {
  zip_stat_t stat;
  if (zip_stat(archive, name, 0, &stat) != 0) return "<missing>";
  zip_file_t* file = zip_fopen(archive, name, 0);
  if (file == nullptr) return "<unreadable>";
  std::string content(stat.size, '\0');
  zip_int64_t got = zip_fread(file, content.data(), content.size());
  zip_fclose(file);
  // Also catches a read error, which zip_fread reports as -1.
  if (got != static_cast<zip_int64_t>(stat.size)) return "<short read>";
  return content;
}

TEST(Libzip, ReadsAnArchiveMadeByDebiansZip) {
  // Opened by its wide name, the way the program opens a downloaded package.
  const std::filesystem::path path = beside_exe(L"proof-fixture.zip");
  FILE* stream = _wfopen(path.c_str(), L"rb");
  ASSERT_NE(stream, nullptr) << path.string();
  std::vector<char> bytes;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, stream)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(stream);

  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: libzip reads from bytes without copying or freeing
  // it. It is declared before the archive and so outlives it.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  ASSERT_NE(source, nullptr);
  // On success the archive owns the source, so nothing here frees it separately. ZIP_CHECKCONS
  // adds stricter consistency checks on opening.
  ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  ASSERT_TRUE(archive) << zip_error_strerror(&error);

  EXPECT_EQ(zip_get_num_entries(archive.get(), 0), 2);
  EXPECT_EQ(read_entry(archive.get(), "hello.txt"), "Olá, mundo — VELMORA IA\n");
  std::string repeated = read_entry(archive.get(), "repeated.txt");
  // 4288 bytes, the size after unpacking.
  EXPECT_EQ(repeated.size(), 64u * 67u);
  zip_stat_t stat;
  ASSERT_EQ(zip_stat(archive.get(), "repeated.txt", 0, &stat), 0);
  // Makes sure the entry was really compressed, so that reading it above went through inflate and
  // not a plain copy.
  EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
}

TEST(Libzip, RefusesATruncatedArchive) {
  // Begins with the signature of a local file header but has no central directory, which libzip
  // needs to open an archive.
  const std::string not_a_zip = "PK\x03\x04 but nothing after it";
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(not_a_zip.data(), not_a_zip.size(), 0, &error);
  ASSERT_NE(source, nullptr);
  ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  EXPECT_FALSE(archive);
  // A failed open leaves the source with the caller; after a successful one the archive would free
  // it, and freeing it here as well would be a double free.
  if (!archive) zip_source_free(source);
  EXPECT_EQ(zip_error_code_zip(&error), ZIP_ER_NOZIP);
}

TEST(NlohmannJson, ParsesUnicodeEscapesAndReportsErrors) {
  auto value = nlohmann::json::parse(R"({"title":"Ol\u00e1 \u2014 ok","n":[1,2.5,true]})");
  EXPECT_EQ(value["title"].get<std::string>(), "Olá — ok");
  EXPECT_EQ(value["n"][1].get<double>(), 2.5);
  // Objects keep their keys sorted, so "n" comes before "title" whatever the input order, and dump
  // writes non-ASCII text as UTF-8 unless told to escape it.
  EXPECT_EQ(value.dump(), R"({"n":[1,2.5,true],"title":"Olá — ok"})");
  EXPECT_THROW(
      {
        auto broken = nlohmann::json::parse(R"({"title": )");
        ADD_FAILURE() << "parsed a cut-off document as " << broken.dump();
      },
      nlohmann::json::parse_error);
}

}  // namespace
