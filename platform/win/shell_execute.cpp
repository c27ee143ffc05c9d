// Handing files and addresses to the shell: the URL opener and the installer
// launcher.

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/win/com_apartment.h"
#include "platform/win/wide.h"
#include "platform/win/win_platform.h"
#include "update/installer_command.h"

namespace velmora::win {
namespace {

class ShellUrlOpener final : public platform::UrlOpener {
 public:
  Result<void> open(std::string_view url) override {
    // The handler for an address may be a shell extension reached through
    // COM, whatever thread asks.
    const ComApartment com = ComApartment::enter_for_shell_execute();
    const auto result = reinterpret_cast<intptr_t>(
        ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return ok();
    return Error("cannot open " + std::string(url) + ": " +
                 shell_execute_failure_text(result, [](int code) {
                   return system_message(static_cast<unsigned long>(code));
                 }));
  }
};

class ShellInstallerLauncher final : public platform::InstallerLauncher {
 public:
  explicit ShellInstallerLauncher(platform::InstallerExitHooks hooks) : hooks_(std::move(hooks)) {}

  void before_exit() override {
    if (hooks_.before_exit) hooks_.before_exit();
  }

  void after_failed_start() override {
    if (hooks_.after_failed_start) hooks_.after_failed_start();
  }

  Result<void> start(const platform::InstallerLaunch& launch) override {
    // No verb: the file's default one, which for a setup program or msiexec
    // is "open" and lets the installer ask for elevation itself.
    const ComApartment com = ComApartment::enter_for_shell_execute();
    const std::wstring parameters = widen(launch.parameters);
    const auto result = reinterpret_cast<intptr_t>(
        ShellExecuteW(nullptr, nullptr, widen(launch.file).c_str(),
                      parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL));
    if (result > 32) return ok();
    return Error(shell_execute_failure_text(
        result, [](int code) { return system_message(static_cast<unsigned long>(code)); }));
  }

  void exit_process() override {
    std::fflush(nullptr);
    ExitProcess(0);
  }

 private:
  platform::InstallerExitHooks hooks_;
};

}  // namespace

std::unique_ptr<platform::UrlOpener> make_url_opener() {
  return std::make_unique<ShellUrlOpener>();
}

std::unique_ptr<platform::InstallerLauncher> make_installer_launcher(
    platform::InstallerExitHooks hooks) {
  return std::make_unique<ShellInstallerLauncher>(std::move(hooks));
}

}  // namespace velmora::win
