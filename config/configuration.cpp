/*
 * Fills the configuration record from build constants and embedded data, and answers lookups in
 * it. `create` does the work that can fail once, at the start: a bad version is an error, a bad
 * icon is not. Assets stay compressed in the embedded table until `asset` finds the key and
 * unpacks the entry.
 */
#include "config/configuration.h"

#include <brotli/decode.h>

#include "config/build_settings.h"
#include "config/embedded_data.h"

namespace velmora {
namespace {

std::optional<std::vector<unsigned char>> brotli_decompress(std::span<const unsigned char> input) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<unsigned char> output;
  unsigned char chunk[16384];
  const uint8_t* next_in = input.data();
  size_t available_in = input.size();
  // This starting value only lets the loop begin. All input is offered at once, so a truncated
  // stream ends the loop asking for more input and is refused below.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t* next_out = chunk;
    size_t available_out = sizeof chunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // Only the filled part of the chunk is kept: 40000 bytes arrive as 16384, 16384 and 7232.
    output.insert(output.end(), chunk, next_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return output;
}

}  // namespace

Result<Configuration> Configuration::create(int large_icon_size) {
  Configuration config;
  config.product_name_ = build::kProductName;
  config.version_text_ = build::kVersion;
  config.version_ = TRY(SemanticVersion::parse(build::kVersion));
  config.app_id_ = build::kAppId;
  // The doubled braces around "installMode" make an object; a single pair would make an array of
  // two strings.
  config.updater_ = {
      {"endpoints", {"https://" + std::string(build::kWorkspaceHost) + "/downloads/latest.json"}},
      {"pubkey", std::string(build::kUpdatePubkey)},
      {"windows", {{"installMode", "passive"}}},
  };
  // A missing or unreadable icon only means no tray icon; start-up goes on.
  if (auto icon = decode_ico_image(embedded::icon_ico(), large_icon_size)) {
    config.default_icon_ = std::move(icon).value();
  }
  return config;
}

// The pointer leads into this object, so it must not outlive it.
const nlohmann::json* Configuration::facility_settings(std::string_view name) const {
  if (name == "updater") return &updater_;
  return nullptr;
}

// An unknown key and data that does not decompress both give none.
std::optional<std::vector<unsigned char>> Configuration::asset(std::string_view key) const {
  // The table holds a handful of keys at most, so an exact scan is the whole
  // hash; a key matches only when it is byte-for-byte equal.
  for (const auto& entry : embedded::asset_table()) {
    if (entry.key == key) return brotli_decompress(entry.brotli);
  }
  return std::nullopt;
}

std::string workspace_url() {
  return "https://" + std::string(build::kWorkspaceHost) + "/workspace";
}

std::string start_page_url() {
  return std::string(build::kLocalOriginScheme) + "://" + std::string(build::kLocalHost) +
         "/index.html";
}

}  // namespace velmora
