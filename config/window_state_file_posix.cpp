/*
 * Passes the text to the platform's file replacement and returns its result.
 */
#include "config/window_state_file.h"
#include "platform/file_replace.h"

namespace velmora {

Result<void> write_window_state_file(const std::string& path, std::string_view text) {
  return platform::replace_file(path, text);
}

}  // namespace velmora
