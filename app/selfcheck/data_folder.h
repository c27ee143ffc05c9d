#pragma once

// The engine's data folder for one self-check run: a new folder in the
// user's temporary folder, never the program's profile, removed at the end.

#include <chrono>
#include <functional>
#include <string>

#include "base/result.h"

namespace velmora::selfcheck {

[[nodiscard]] Result<std::wstring> make_temporary_data_folder();

// Removes `folder` and everything in it. The engine's processes let go of
// their files a moment after the last view has closed, so the removal is
// tried again, with `wait` run between tries, until `deadline`.
[[nodiscard]] Result<void> remove_data_folder(
    const std::wstring& folder, std::chrono::steady_clock::time_point deadline,
    const std::function<void(std::chrono::steady_clock::time_point)>& wait);

}  // namespace velmora::selfcheck
