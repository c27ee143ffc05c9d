/*
 * Works out what the browser engine is started with: a per-user profile folder, made on disk
 * before its path is returned, and a string of command-line switches; the two functions share no
 * state.
 */
#include "platform/win/webview2_environment.h"

// windows.h first: the shell headers rely on its definitions.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace velmora::win {

Result<std::wstring> webview2_user_data_folder(std::string_view app_id) {
  PWSTR local = nullptr;
  const HRESULT found =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
  if (FAILED(found) || !local) {
    // The shell wants the buffer freed even after a failure, and freeing null does nothing.
    CoTaskMemFree(local);
    return Error("cannot find the local application data folder");
  }
  std::wstring folder(local);
  CoTaskMemFree(local);
  // The first call only measures; with an explicit length no terminator is counted, so a
  // three-letter ASCII identifier gives 3.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, app_id.data(), static_cast<int>(app_id.size()), nullptr, 0);
  std::wstring id(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, app_id.data(), static_cast<int>(app_id.size()), id.data(), size);
  folder += L'\\';
  folder += id;
  const int created = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS && created != ERROR_FILE_EXISTS) {
    return Error("cannot create the application data folder (error " + std::to_string(created) +
                 ")");
  }
  // The already-exists answers accepted above also cover a plain file of that name, so the
  // attributes decide.
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Error("the application data folder is not a folder");
  }
  return folder;
}

std::wstring webview2_browser_arguments(Autoplay autoplay) {
  std::wstring arguments = L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  if (autoplay == Autoplay::Allowed) arguments += L" --autoplay-policy=no-user-gesture-required";
  return arguments;
}

}  // namespace velmora::win
