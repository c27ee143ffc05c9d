#pragma once

// The self-check's run: the real WebView2 window, with the program's own
// navigation rules and load hook, against the real engine, one check after
// the other within a minute.

#include "app/selfcheck/message_pump.h"
#include "app/selfcheck/report.h"

namespace velmora::selfcheck {

// Runs every check, adds its lines to `report` and answers the exit status
// (app/selfcheck/exit_status.h). `started` is when the process started, which
// the reported times count from. COM must be initialised on this thread.
[[nodiscard]] int run_checks(Report& report, Clock::time_point started);

}  // namespace velmora::selfcheck
