/*
 * Keeps a thread's messages flowing while it waits for a condition, and defers tasks to that same
 * message loop. A task posted through Poster travels as a heap pointer inside a window message,
 * and runs when a loop such as the one in pump_until dispatches it to the window procedure. The
 * Poster must therefore be created on the thread that pumps.
 */
#include "app/selfcheck/message_pump.h"

#include <algorithm>

#include "platform/win/wide.h"

namespace velmora::selfcheck {
namespace {

constexpr wchar_t kPosterClass[] = L"VelmoraIaSelfCheckPoster";
constexpr UINT kRunTask = WM_APP + 1;

}  // namespace

bool pump_until(const std::function<bool()>& done, Clock::time_point deadline) {
  // The condition is tested before the time, so one that already holds answers true even after the
  // deadline. Less than a whole millisecond left is cut to 0 and counts as passed.
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // Sleeps 50 ms at most, so `done` is asked again even if no message arrives.
    // MWMO_INPUTAVAILABLE also wakes it for input that was already seen but is still queued, which
    // would otherwise be slept through.
    MsgWaitForMultipleObjectsEx(0, nullptr,
                                static_cast<DWORD>(std::min<long long>(left.count(), 50)),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

Result<std::unique_ptr<Poster>> Poster::create() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &Poster::procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kPosterClass;
  // An already registered class is fine: a second Poster in the process shares it.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return win::last_error("cannot register the self-check's message window class");
  }
  std::unique_ptr<Poster> poster(new Poster);
  poster->window_ = CreateWindowExW(0, kPosterClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
  if (!poster->window_) return win::last_error("cannot create the self-check's message window");
  return poster;
}

Poster::~Poster() {
  // Tasks still queued are dropped unrun: what they would act on is gone.
  MSG message;
  while (PeekMessageW(&message, window_, kRunTask, kRunTask, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(message.lParam);
  }
  DestroyWindow(window_);
}

void Poster::post(std::function<void()> task) {
  // The queued message owns this copy until the procedure or the destructor deletes it. If posting
  // fails, nobody else will, so it is freed here and the task never runs.
  auto* carried = new std::function<void()>(std::move(task));
  if (!PostMessageW(window_, kRunTask, 0, reinterpret_cast<LPARAM>(carried))) delete carried;
}

LRESULT CALLBACK Poster::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    // Takes ownership before the call, so the task is freed however it ends.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace velmora::selfcheck
