// velmora-ia-selfcheck: the Windows web view against the real WebView2 engine,
// for a maintainer to run on a real Windows machine (see the README). It is
// built beside the program and never installed.
//
//   velmora-ia-selfcheck.exe [REPORT_FILE]

#include <ole2.h>
#include <windows.h>

#include <cstdio>

#include "app/selfcheck/checks.h"
#include "app/selfcheck/exit_status.h"
#include "app/selfcheck/report.h"

int wmain(int argc, wchar_t** argv) {
  using namespace velmora::selfcheck;
  const Clock::time_point started = Clock::now();
  if (argc > 2) {
    std::fputs("usage: velmora-ia-selfcheck.exe [REPORT_FILE]\n", stderr);
    return kUsageOrReportFile;
  }
  // These would put the engine's profile elsewhere (the user's, even) or
  // replace the run's switches that keep it off the network.
  SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr);
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr);

  Report report;
  int status = kCheckFailed;
  // The engine runs only on a single-threaded apartment, entered before any
  // window is made.
  const HRESULT apartment = OleInitialize(nullptr);
  if (FAILED(apartment)) {
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(apartment));
    report.fail("apartment",
                std::string("cannot enter a single-threaded apartment (") + code + ")");
  } else {
    status = run_checks(report, started);
    OleUninitialize();
  }

  if (argc == 2) {
    if (auto written = write_report_file(argv[1], report.text()); !written) {
      std::fprintf(stderr, "velmora-ia-selfcheck: %s\n", written.error().message().c_str());
      return kUsageOrReportFile;
    }
  }
  return status;
}
