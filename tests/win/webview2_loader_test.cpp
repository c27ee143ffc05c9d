// The real loader and environment settings under wine, where no WebView2
// runtime is installed: the loader DLL beside this program must answer the
// missing-runtime case that start-up turns into its dialog.

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/win/com_callback.h"
#include "platform/win/webview2_environment.h"
#include "platform/win/webview2_loader.h"
#include "platform/win/webview2_sdk.h"

namespace velmora::test {
namespace {

using EnvironmentCompleted =
    win::ComCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                     IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                     ICoreWebView2Environment*>;

// The failure has to come back as the return value of the start call, since the start-up dialog
// depends on it. The completion handler is passed only to show that it stays unused.
TEST(WebView2Loader, MachineWithoutRuntimeIsReportedAsMissingAndNeverAnswersLater) {
  auto folder = win::webview2_user_data_folder("com.example.loader-test");
  ASSERT_TRUE(folder) << folder.error().message();
  bool answered = false;
  // Declared after `answered`, which it captures by reference, so this reference to the handler is
  // released before the flag goes away.
  auto completed = EnvironmentCompleted::make([&](HRESULT, ICoreWebView2Environment*) {
    answered = true;
    return S_OK;
  });
  const HRESULT started = win::webview2_loader_factory()(
      *folder, win::webview2_browser_arguments(win::Autoplay::NeedsUserGesture), completed.get());
  EXPECT_TRUE(win::webview2_runtime_missing(started)) << std::hex << started;
  EXPECT_FALSE(answered);
}

TEST(WebView2Environment, DataFolderIsLocalAppDataWithTheIdentifierAndExists) {
  wchar_t local[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
  const std::wstring expected = std::wstring(local) + L"\\com.example.velmora-folder-test";
  // Clears a folder left by an earlier run, so that the call below has to create it. The result is
  // ignored because the folder is usually absent.
  RemoveDirectoryW(expected.c_str());

  auto folder = win::webview2_user_data_folder("com.example.velmora-folder-test");
  ASSERT_TRUE(folder) << folder.error().message();
  EXPECT_EQ(*folder, expected);
  const DWORD attributes = GetFileAttributesW(folder->c_str());
  // This must come before the directory test: INVALID_FILE_ATTRIBUTES has all bits set, so a
  // missing path would pass the bit test below.
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  // A second start finds it in place.
  EXPECT_TRUE(win::webview2_user_data_folder("com.example.velmora-folder-test"));
  RemoveDirectoryW(expected.c_str());
}

TEST(WebView2Environment, BrowserArgumentsDisableTheFeaturesAndAddAutoplayOnlyWhenAllowed) {
  EXPECT_EQ(win::webview2_browser_arguments(win::Autoplay::NeedsUserGesture),
            L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  // The feature list stays the same in both cases; allowing autoplay appends one more switch,
  // separated by the leading space of the second literal.
  EXPECT_EQ(win::webview2_browser_arguments(win::Autoplay::Allowed),
            L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
            L" --autoplay-policy=no-user-gesture-required");
}

}  // namespace
}  // namespace velmora::test
