/*
 * Copies engine text into UTF-8 before freeing its buffer, and prints an HRESULT as eight
 * zero-padded hexadecimal digits.
 */
#include "platform/win/webview2_strings.h"

#include <objbase.h>

#include <cstdio>
#include <cwchar>

#include "platform/win/wide.h"

namespace velmora::win {

std::string take_engine_string(LPWSTR text) {
  if (!text) return {};
  std::string utf8 = narrow(std::wstring_view(text, std::wcslen(text)));
  CoTaskMemFree(text);
  return utf8;
}

std::string hresult_text(HRESULT result) {
  // Ten characters and the terminating null fit in the sixteen.
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%08lX", static_cast<unsigned long>(result));
  return hex;
}

}  // namespace velmora::win
