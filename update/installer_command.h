#pragma once

// The command lines that hand an update package to the Windows installer, as
// pure functions so that they are written and tested once for every shell.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmora {

enum class InstallMode { Passive, Quiet, BasicUi };

// "passive", "quiet" or "basicUi", as the configuration writes them.
[[nodiscard]] Result<InstallMode> parse_install_mode(std::string_view text);

// One argument as the setup program's command-line parser reads it back.
[[nodiscard]] std::string escape_setup_argument(std::string_view argument);

// One argument inside the MSI property LAUNCHAPPARGS="...".
[[nodiscard]] std::string escape_msi_argument(std::string_view argument);

// The setup program's arguments: mode switch, "/UPDATE", "/R" unless the
// installer shows its own interface, "/ARGS", the escaped relaunch arguments
// and the extra installer arguments.
[[nodiscard]] std::vector<std::string> setup_program_arguments(
    InstallMode mode, const std::vector<std::string>& relaunch_arguments,
    const std::vector<std::string>& extra_arguments);

// msiexec's arguments for installing `package_path` and relaunching the
// program with `relaunch_arguments` afterwards.
[[nodiscard]] std::vector<std::string> msi_arguments(
    std::string_view package_path, InstallMode mode,
    const std::vector<std::string>& relaunch_arguments,
    const std::vector<std::string>& extra_arguments);

// Joins arguments with single spaces into one parameter string.
[[nodiscard]] std::string join_arguments(const std::vector<std::string>& arguments);

// The system's msiexec, from the SYSTEMROOT environment value when set.
[[nodiscard]] std::string msiexec_path(std::optional<std::string_view> system_root);

// The text for a failed ShellExecuteW result (a value of 32 or below);
// `system_message` gives the system's own text for an error code.
[[nodiscard]] std::string shell_execute_failure_text(
    intptr_t result, const std::function<std::string(int)>& system_message);

}  // namespace velmora
