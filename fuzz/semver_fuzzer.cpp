// The Semantic Versioning reader and the precedence order. The input holds
// two versions separated by a line feed; each is read as the manifest reads
// it (leading "v"s removed). A version prints back to a text that reads to
// the same version, and the order is a total order that calls two versions
// equal only when they are the same.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/semver.h"
#include "fuzz/fuzz_support.h"

using namespace velmora;

namespace {

std::strong_ordering reversed(std::strong_ordering order) {
  if (order == std::strong_ordering::less) return std::strong_ordering::greater;
  if (order == std::strong_ordering::greater) return std::strong_ordering::less;
  return order;
}

void check_round_trip(const SemanticVersion& version, std::string_view text) {
  const std::string printed = version.to_string();
  const auto again = SemanticVersion::parse(printed);
  fuzz::require(again.has_value(), "a printed version does not read back", printed);
  fuzz::require(*again == version, "a printed version reads back to another version", text);
  fuzz::require(compare_versions(version, version) == std::strong_ordering::equal,
                "a version is not equal to itself", printed);
  // Only the leading "v"s are dropped; a version without them prints as it
  // was written.
  fuzz::require(printed == strip_leading_v(text), "a version prints differently", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteCursor cursor(data, size);
  const std::string_view first = cursor.take_until('\n');
  const std::string_view second = cursor.rest();

  const auto a = SemanticVersion::parse(strip_leading_v(first));
  const auto b = SemanticVersion::parse(strip_leading_v(second));
  if (a) check_round_trip(*a, first);
  if (b) check_round_trip(*b, second);
  if (a && b) {
    const auto ab = compare_versions(*a, *b);
    fuzz::require(ab == reversed(compare_versions(*b, *a)),
                  "the version order is not antisymmetric");
    fuzz::require((ab == std::strong_ordering::equal) == (*a == *b),
                  "the version order calls different versions equal");
  }
  return 0;
}
