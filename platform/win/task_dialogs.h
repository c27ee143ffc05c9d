#pragma once

// Task dialogs: the program's message dialogs and the missing-runtime
// dialog. Private to platform/win.

#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include "platform/dialogs.h"

namespace velmora::win {

// Whether version 6 of the common controls is the one loaded, which task
// dialogs need: an older comctl32 may export TaskDialogIndirect and still
// fail to show one.
[[nodiscard]] bool common_controls_v6_loaded();

// Shows the dialog on the calling thread and returns its answer. The callback,
// when given, receives the task dialog's notifications with callback_data.
[[nodiscard]] bool show_task_dialog(const platform::DialogRequest& request,
                                    PFTASKDIALOGCALLBACK callback = nullptr,
                                    void* callback_data = nullptr);

// The dialog shown when no WebView2 runtime is installed; returns when the
// user has closed it. Its link opens with the system's default handler.
void show_missing_runtime_dialog();

}  // namespace velmora::win
