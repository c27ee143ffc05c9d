/*
 * Locates the user's application folders, creates folder chains, and reads the program's path and
 * arguments, converting between Windows' wide strings and the program's narrow ones. The folder
 * lookups only compose a path and do not create the application's own subfolder;
 * create_folder_with_parents does that for a path it is given.
 */
#include <shlobj.h>
#include <windows.h>

#include <filesystem>

#include "platform/win/wide.h"
#include "platform/win/win_platform.h"

namespace velmora::win {
namespace {

Result<std::string> known_folder(const KNOWNFOLDERID& id, std::string_view app_id) {
  wchar_t* path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  if (FAILED(result) || !path) {
    // The shell's buffer is the caller's to free even when the call fails; CoTaskMemFree accepts
    // null.
    CoTaskMemFree(path);
    return Error("cannot find the user's application data folder: " +
                 system_message(static_cast<unsigned long>(result)));
  }
  std::wstring folder(path);
  CoTaskMemFree(path);
  return narrow(folder) + "\\" + std::string(app_id);
}

class WinFolders final : public platform::Folders {
 public:
  Result<std::string> app_data_folder(std::string_view app_id) const override {
    return known_folder(FOLDERID_LocalAppData, app_id);
  }

  // Roaming data can follow the user to other machines, while the local folder above stays on this
  // one.
  Result<std::string> app_config_folder(std::string_view app_id) const override {
    return known_folder(FOLDERID_RoamingAppData, app_id);
  }

  Result<void> create_folder_with_parents(const std::string& path) const override {
    // One level at a time, so that an existing file in the way is an error
    // rather than a folder that seems to exist.
    std::filesystem::path target(widen(path));
    std::filesystem::path partial;
    // For C:\a\b, `partial` grows through C:, C:\, C:\a and C:\a\b; the first two have no relative
    // part and are skipped.
    for (const auto& part : target) {
      partial /= part;
      if (!partial.has_relative_path()) continue;  // The drive or root.
      if (CreateDirectoryW(partial.c_str(), nullptr)) continue;
      // Windows gives this error for a file of that name as well as for a folder, so the
      // attributes decide.
      if (GetLastError() == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(partial.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
          continue;
        }
        return Error("cannot create folder " + narrow(partial.wstring()) + ": it is a file");
      }
      return last_error("cannot create folder " + narrow(partial.wstring()));
    }
    return ok();
  }

  int large_icon_size() const override { return GetSystemMetrics(SM_CXICON); }
};

}  // namespace

std::shared_ptr<const platform::Folders> make_folders() {
  return std::make_shared<WinFolders>();
}

Result<std::string> executable_path() {
  // The path may be longer than MAX_PATH; grow until it fits.
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return last_error("cannot read the program's path");
    // A truncated path returns the full buffer size, so only a smaller length proves that the path
    // fitted. That length leaves out the terminator.
    if (length < buffer.size()) {
      buffer.resize(length);
      return narrow(buffer);
    }
    // Doubling from 260 reaches 33280 on the eighth try, more than the longest path Windows
    // supports, so a path that still does not fit is an error.
    if (buffer.size() >= 32768) return Error("cannot read the program's path: too long");
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> utf8_arguments(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(narrow(argv[i]));
  return arguments;
}

}  // namespace velmora::win
