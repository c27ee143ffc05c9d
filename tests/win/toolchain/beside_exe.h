#pragma once

#include <filesystem>
#include <string_view>

// A file in the folder of the running program, where the build puts the
// fixtures and DLLs that a test needs.
std::filesystem::path beside_exe(std::wstring_view name);
