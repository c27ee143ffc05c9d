#pragma once

// The platform services that need no display toolkit, on POSIX systems.

#include <memory>
#include <string>

#include "base/result.h"
#include "platform/file_replacer.h"
#include "platform/folders.h"

namespace velmora::posix {

// The XDG base directories: data and config homes, joined with the
// application identifier; new folders get mode 0700.
[[nodiscard]] std::shared_ptr<const platform::Folders> make_folders();

// Temporary file beside the target, fsync, rename, then fsync of the folder.
[[nodiscard]] std::shared_ptr<const platform::FileReplacer> make_file_replacer();

// Read from /proc/self/exe.
[[nodiscard]] Result<std::string> executable_path();

}  // namespace velmora::posix
