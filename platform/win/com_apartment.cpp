/*
 * Pairs a successful COM or OLE initialisation with its matching uninitialise call: an entry
 * function records in joined_ what it entered, a move hands that record on, and the destructor
 * undoes it. COM counts per thread, so the destructor must run on the thread that entered.
 */
#include "platform/win/com_apartment.h"

#include <objbase.h>
#include <ole2.h>

#include <cstdio>
#include <utility>

namespace velmora::win {

// The source is left with Nothing, so the apartment is left only once.
ComApartment::ComApartment(ComApartment&& other) noexcept
    : joined_(std::exchange(other.joined_, Joined::Nothing)) {}

ComApartment::~ComApartment() {
  switch (joined_) {
    case Joined::Ole:
      OleUninitialize();
      break;
    case Joined::Com:
      CoUninitialize();
      break;
    case Joined::Nothing:
      break;
  }
}

Result<ComApartment> ComApartment::enter_for_ui() {
  const HRESULT result = OleInitialize(nullptr);
  if (SUCCEEDED(result)) return ComApartment(Joined::Ole);
  char code[16];
  std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(result));
  if (result == RPC_E_CHANGED_MODE) {
    return Error(std::string("the main thread is already in COM's multithreaded apartment, "
                             "where the web view cannot run (") +
                 code + ")");
  }
  return Error(std::string("cannot initialise COM on the main thread (") + code + ")");
}

ComApartment ComApartment::enter_for_shell_execute() {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // A failed call, RPC_E_CHANGED_MODE included, adds no count, so CoUninitialize must not follow
  // it.
  return ComApartment(SUCCEEDED(result) ? Joined::Com : Joined::Nothing);
}

}  // namespace velmora::win
