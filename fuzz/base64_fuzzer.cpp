// The base64 reader of the update key and signatures. Whatever it accepts
// must be the one canonical text of the bytes it returns, and the canonical
// text of any bytes must read back to them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "update/base64.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The input as text: accepted only when it is canonical.
  if (const auto decoded = base64_decode(input)) {
    const std::string bytes(decoded->begin(), decoded->end());
    fuzz::require(fuzz::base64_encode(bytes) == input,
                  "accepted base64 text is not the canonical text of its bytes", input);
  } else {
    fuzz::require(!decoded.error().message().empty(), "refused base64 text without a reason");
  }

  // The input as bytes: their canonical text reads back to them.
  const std::string text = fuzz::base64_encode(input);
  const auto again = base64_decode(text);
  fuzz::require(again.has_value(), "canonical base64 text refused", text);
  fuzz::require(std::string(again->begin(), again->end()) == input,
                "canonical base64 text read back to other bytes", text);
  return 0;
}
