#pragma once

// COM on the calling thread. The web view engine works only on a
// single-threaded apartment and answers CO_E_NOTINITIALIZED elsewhere; the
// shell's file and address hand-over may start shell extensions through COM.
// Private to platform/win.

#include <windows.h>

#include "base/result.h"

namespace velmora::win {

// The calling thread's membership of a single-threaded apartment, left again
// when this goes. Entering one the thread is already in only counts it once
// more, as COM does.
class ComApartment {
 public:
  ComApartment(ComApartment&& other) noexcept;
  ComApartment& operator=(ComApartment&&) = delete;
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment();

  // The UI thread: OLE (drag and drop, the clipboard) as well as COM, as the
  // engine's own hosts do. A thread already in the multithreaded apartment
  // cannot host the engine: that is an error whose text says so.
  [[nodiscard]] static Result<ComApartment> enter_for_ui();

  // A thread that hands something to the shell. When the thread is already
  // in an apartment of either kind, it stays there and nothing is entered.
  [[nodiscard]] static ComApartment enter_for_shell_execute();

 private:
  enum class Joined { Nothing, Com, Ole };
  explicit ComApartment(Joined joined) : joined_(joined) {}

  Joined joined_;
};

}  // namespace velmora::win
