#!/usr/bin/env python3
"""The built velmora-ia-selfcheck.exe under wine and Xvfb, where no WebView2
runtime is installed: the missing runtime is its report's first and only
line, it ends by itself with status 3 (no dialog waits for anyone), the report
file holds the same text, and no temporary data folder is left behind. Bad
arguments end with status 2 and a message, without a report file.

    selfcheck_e2e.py BUILD_DIR WINE_RUN
"""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

# A first run boots the prefix; a program stuck on a dialog would reach this.
DEADLINE = 300.0
RUNTIME_LINE = "FAIL runtime: no WebView2 runtime is installed for this user (loader answered 0x"
NO_RUNTIME = 3
USAGE_OR_REPORT_FILE = 2

sys.path.insert(0, str(Path(__file__).resolve().parent))
from missing_runtime_e2e import end_wine_and_display, start_xvfb  # noqa: E402


def windows_path(path):
    # wine's Z: drive is the Linux root.
    return "Z:" + str(path).replace("/", "\\")


def main():
    build = Path(sys.argv[1]).resolve()
    wine_run = Path(sys.argv[2]).resolve()
    program = build / "velmora-ia-selfcheck.exe"
    env = dict(os.environ)
    # A prefix of this test's own, so that whatever the run leaves in its
    # temporary folder is this run's.
    prefix = build / "wine-selfcheck-prefix"
    env["VELMORA_WINEPREFIX"] = str(prefix)
    xvfb, display = start_xvfb()
    env["DISPLAY"] = display

    def run(*args):
        # Output through files, not pipes: wine's own daemons, started by
        # whichever program comes first, keep a pipe open long after it ends.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            status = subprocess.run([str(wine_run), str(program), *args], env=env, stdout=out,
                                    stderr=err, timeout=DEADLINE).returncode
            out.seek(0)
            err.seek(0)
            return (status, out.read().decode("utf-8", "replace").replace("\r\n", "\n"),
                    err.read().decode("utf-8", "replace"))

    try:
        with tempfile.TemporaryDirectory() as scratch:
            report_file = Path(scratch) / "report.txt"
            status, out, err = run(windows_path(report_file))
            lines = out.splitlines()
            assert status == NO_RUNTIME, f"ended with {status}, not {NO_RUNTIME}: {out!r} {err!r}"
            assert len(lines) == 1 and lines[0].startswith(RUNTIME_LINE) and lines[0].endswith(")"), \
                f"the report is not the missing runtime alone: {out!r}"
            assert report_file.read_text(encoding="utf-8").replace("\r\n", "\n") == out, \
                "the report file differs from standard output"
            assert not report_file.with_name("report.txt.part").exists(), "a partial report was left"
            left = sorted(prefix.glob("drive_c/users/*/**/velmora-ia-selfcheck-*"))
            assert not left, f"the temporary data folder was left behind: {left}"

            bad_cases = [
                ("a report file in a folder that does not exist",
                 [windows_path(Path(scratch) / "missing" / "report.txt")], "cannot create the report file"),
                ("two arguments", ["one", "two"], "usage: velmora-ia-selfcheck.exe [REPORT_FILE]"),
            ]
            for case, args, message in bad_cases:
                status, _, err = run(*args)
                assert status == USAGE_OR_REPORT_FILE, f"{case}: ended with {status}"
                assert message in err, f"{case}: {message!r} is not in {err!r}"
            assert not (Path(scratch) / "missing").exists(), "a folder was made for the report"
        print("win selfcheck: missing runtime reported first, exit 3, bad arguments exit 2: ok")
        return 0
    finally:
        end_wine_and_display(wine_run, env, xvfb)


if __name__ == "__main__":
    sys.exit(main())
