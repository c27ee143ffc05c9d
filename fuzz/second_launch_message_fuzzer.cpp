// The second-launch message as the running process receives it: dwData comes
// from the first eight bytes and the rest is the cbData bytes of lpData. Every
// message is answered as handled, only the second-launch message reaches the
// callback, and what it reads is valid UTF-8 that the sender's encoding
// writes back to the same launch.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "single_instance/second_launch_message.h"

using namespace velmora;

namespace {

void check_launch(const SecondLaunch& launch, std::string_view data) {
  fuzz::require(fuzz::is_valid_utf8(launch.working_directory),
                "the working directory is not valid UTF-8", data);
  fuzz::require(
      launch.working_directory.find_first_of(std::string_view("|\0", 2)) == std::string::npos,
      "the working directory holds a bar or a NUL", data);
  for (const std::string& argument : launch.arguments) {
    fuzz::require(fuzz::is_valid_utf8(argument), "an argument is not valid UTF-8", data);
    fuzz::require(argument.find_first_of(std::string_view("|\0", 2)) == std::string::npos,
                  "an argument holds a bar or a NUL", data);
  }
  // A message without a bar has no argument list at all; one with a bar
  // always has a program path, so the sender's form of it is the same text.
  if (!launch.arguments.empty()) {
    const std::string encoded =
        encode_second_launch_data(launch.working_directory, launch.arguments);
    fuzz::require(decode_second_launch_data(encoded) == launch,
                  "a launch read from a message does not survive being sent again", data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteCursor cursor(data, size);
  const uint8_t selector = cursor.take_byte();
  // Mostly the second-launch message itself, sometimes any other dwData.
  const uint64_t dw_data = selector < 0xF0 ? kSecondLaunchMessageId : cursor.take_u64();
  const std::string_view bytes = cursor.rest();
  // lpData is copied into a buffer of exactly cbData bytes, so that a read
  // past its end is seen.
  const std::vector<char> buffer(bytes.begin(), bytes.end());
  const std::string_view message(buffer.data(), buffer.size());

  int calls = 0;
  SecondLaunch received;
  const auto answer = handle_copy_data(dw_data, message, [&](SecondLaunch launch) {
    ++calls;
    received = std::move(launch);
  });
  fuzz::require(answer == kCopyDataHandled, "a message was not answered as handled");
  fuzz::require(calls == (dw_data == kSecondLaunchMessageId ? 1 : 0),
                "the callback ran for the wrong messages");
  if (calls == 1) check_launch(received, message);

  // The sending side: the texts, split at line feeds, as a directory and
  // arguments, reach the receiver unchanged when they are valid UTF-8 with
  // neither a bar nor a NUL inside.
  fuzz::ByteCursor fields(data, size);
  const std::string directory(fields.take_until('\n'));
  std::vector<std::string> arguments;
  while (!fields.empty()) arguments.emplace_back(fields.take_until('\n'));
  bool plain = fuzz::is_valid_utf8(directory) &&
               directory.find_first_of(std::string_view("|\0", 2)) == std::string::npos;
  for (const std::string& argument : arguments)
    plain = plain && fuzz::is_valid_utf8(argument) &&
            argument.find_first_of(std::string_view("|\0", 2)) == std::string::npos;
  if (plain && !arguments.empty()) {
    const SecondLaunch sent{directory, arguments};
    fuzz::require(
        decode_second_launch_data(encode_second_launch_data(directory, arguments)) == sent,
        "a launch does not reach the receiver unchanged");
  }
  return 0;
}
