#include "platform/win/webview2_loader.h"

#include <cwchar>
#include <string>

#include "platform/win/com_object.h"
#include "platform/win/com_ptr.h"
#include "platform/win/webview2_sdk.h"

namespace velmora::win {
namespace {

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

HRESULT hand_out(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::wmemcpy(*out, text.c_str(), text.size() + 1);
  return S_OK;
}

// The options the loader reads at environment creation: the browser
// arguments, and the oldest runtime accepted. Everything the window uses is
// in the first stable release of the interfaces, so any evergreen runtime
// since then will do.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return hand_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return hand_out(L"", value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return hand_out(L"86.0.616.0", value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_NOTIMPL;
  }

 private:
  ~EnvironmentOptions() override = default;

  std::wstring arguments_;
};

// The loader DLL from the program's own folder only, never from the search
// path, where another program's copy could answer.
CreateEnvironment loader_entry() {
  static const CreateEnvironment entry = [] {
    HMODULE loader =
        LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (!loader) return CreateEnvironment{};
    return reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  }();
  return entry;
}

}  // namespace

WebView2EnvironmentFactory webview2_loader_factory() {
  return [](const std::wstring& user_data_folder, const std::wstring& browser_arguments,
            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) -> HRESULT {
    const CreateEnvironment create = loader_entry();
    if (!create) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    auto options = ComPtr<EnvironmentOptions>::adopt(new EnvironmentOptions(browser_arguments));
    // No browser executable folder: the evergreen runtime installed for the user.
    return create(nullptr, user_data_folder.c_str(), options.get(), completed);
  };
}

bool webview2_runtime_missing(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace velmora::win
