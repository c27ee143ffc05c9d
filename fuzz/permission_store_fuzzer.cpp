// The permission store. A damaged file is an error or a store, never a
// crash; a store read from a file is written in a layout that reads back to
// the same answers and is written again byte for byte; and a store built
// from answers remembered one by one reads back, through its own file, the
// last answer given for each origin and kind.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "web/permission_store.h"

using namespace velmora;

namespace {

constexpr std::array kKinds{PermissionKind::Notifications, PermissionKind::Microphone,
                            PermissionKind::Camera, PermissionKind::Geolocation};
constexpr std::array kAnswers{PermissionAnswer::Allow, PermissionAnswer::Block};

void check_reads_back(const PermissionStore& store, std::string_view origin_text) {
  const std::string text = store.serialize();
  const Result<PermissionStore> again = PermissionStore::parse(text);
  fuzz::require(again.has_value(), "the store's file does not read back", text);
  fuzz::require(again->serialize() == text, "the store's file is not stable", text);
  for (const PermissionKind kind : kKinds) {
    for (const PermissionAnswer answer : kAnswers) {
      fuzz::require(again->origins(kind, answer) == store.origins(kind, answer),
                    "the store's file reads back other answers", origin_text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const Result<PermissionStore> read = PermissionStore::parse(input)) {
    check_reads_back(*read, input);
  }

  // Answers from the bytes: a kind and answer byte, then a page address up
  // to a line feed, from which the origin is taken as the program takes it.
  // Engines hand over addresses in UTF-8, so only those are remembered.
  PermissionStore store;
  std::map<std::pair<std::string, PermissionKind>, PermissionAnswer> expected;
  fuzz::ByteCursor cursor(data, size);
  while (!cursor.empty()) {
    const uint8_t choice = cursor.take_byte();
    const std::string_view address = cursor.take_until('\n');
    const std::optional<std::string> origin = web_origin(address);
    if (!origin || !fuzz::is_valid_utf8(*origin)) continue;
    const PermissionKind kind = kKinds[choice % kKinds.size()];
    const PermissionAnswer answer = kAnswers[(choice / kKinds.size()) % kAnswers.size()];
    store.remember(*origin, kind, answer);
    expected[{*origin, kind}] = answer;
  }
  const Result<PermissionStore> written = PermissionStore::parse(store.serialize());
  fuzz::require(written.has_value(), "a store of remembered answers does not read back", input);
  for (const auto& [key, answer] : expected) {
    fuzz::require(written->answer(key.first, key.second) == answer,
                  "a remembered answer reads back otherwise", key.first);
  }
  for (const PermissionKind kind : kKinds) {
    for (const PermissionAnswer answer : kAnswers) {
      size_t count = 0;
      for (const auto& [key, given] : expected) count += key.second == kind && given == answer;
      fuzz::require(written->origins(kind, answer).size() == count,
                    "the store lists answers nobody gave", input);
    }
  }
  check_reads_back(store, input);
  return 0;
}
