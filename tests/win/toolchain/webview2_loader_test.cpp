// The WebView2 loader, shipped beside the program and loaded at run time,
// answers as the program's missing-runtime path expects when no WebView2
// runtime is installed (as in our wine prefix).

#include <WebView2.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include "beside_exe.h"

namespace {

using GetVersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
using CreateEnvironmentFunction =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// What the loader answers for "no runtime installed".
constexpr HRESULT kRuntimeNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

template <typename Function>
Function find_export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    // A full path: the loader beside the program, never one found elsewhere.
    module_ = LoadLibraryW(beside_exe(L"WebView2Loader.dll").c_str());
    ASSERT_NE(module_, nullptr) << "LoadLibraryW failed: " << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(Loader, ReportsNoInstalledRuntime) {
  auto get_version =
      find_export<GetVersionFunction>(module_, "GetAvailableCoreWebView2BrowserVersionString");
  ASSERT_NE(get_version, nullptr);
  LPWSTR version = nullptr;
  EXPECT_EQ(get_version(nullptr, &version), kRuntimeNotFound);
  EXPECT_EQ(version, nullptr);
}

// COM interfaces have no virtual destructor by design: objects are released
// through Release(), never deleted through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class CompletedHandler final : public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown ||
        iid == IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) override {
    calls_++;
    result_ = result;
    got_environment_ = environment != nullptr;
    return S_OK;
  }
  int calls() const { return calls_; }
  HRESULT result() const { return result_; }
  bool got_environment() const { return got_environment_; }
  ULONG references() const { return references_; }

 private:
  std::atomic<ULONG> references_{1};
  int calls_ = 0;
  HRESULT result_ = S_OK;
  bool got_environment_ = false;
};
#pragma GCC diagnostic pop

TEST_F(Loader, EnvironmentCreationFailsWithRuntimeNotFound) {
  auto create =
      find_export<CreateEnvironmentFunction>(module_, "CreateCoreWebView2EnvironmentWithOptions");
  ASSERT_NE(create, nullptr);
  CompletedHandler handler;
  const HRESULT result = create(nullptr, nullptr, nullptr, &handler);
  EXPECT_EQ(result, kRuntimeNotFound);
  // Whether the handler is also told is the loader's business; if it is, it
  // must carry the same failure and no environment.
  if (handler.calls() > 0) {
    EXPECT_EQ(handler.result(), kRuntimeNotFound);
    EXPECT_FALSE(handler.got_environment());
  }
  EXPECT_EQ(handler.references(), 1u) << "the loader kept a reference to the handler";
}

}  // namespace
