// Update archives as downloaded: the raw bytes go through the checked
// unpacking and the staging of a whole package (see zip_checks.h for what
// must hold afterwards).

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/zip_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::fuzz::check_archive(std::span<const uint8_t>(data, size));
  return 0;
}
