#!/usr/bin/env python3
"""The built velmora-ia.exe under wine and Xvfb on a machine without the
WebView2 runtime: it shows the missing-runtime dialog, a second launch while
the dialog is up hands itself over and ends with 0, and closing the dialog
ends the first launch with 101.

    missing_runtime_e2e.py BUILD_DIR WINE_RUN
"""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

DEADLINE = 120.0
TITLE = "Error"
DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
PARAGRAPHS = [
    "Could not find the WebView2 Runtime.",
    "Make sure it is installed or download it from ",
    DOWNLOAD_PAGE,
    "You may have it installed on another user account, but it is not available for this one.",
]


def wait_for(what, check, deadline=DEADLINE):
    until = time.monotonic() + deadline
    while time.monotonic() < until:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}")


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise AssertionError("Xvfb did not start")
    return xvfb, f":{number}"


def end_wine_and_display(wine_run, env, xvfb):
    """Ends the prefix's wine daemons, then the display they drew on."""
    subprocess.run(["bash", "-c", 'source "$1/wine-env.sh" && velmora_wine_end', "_",
                    str(wine_run.parent)], env=env, check=False)
    xvfb.terminate()
    xvfb.wait()


def main():
    build = Path(sys.argv[1]).resolve()
    wine_run = Path(sys.argv[2]).resolve()
    program = build / "velmora-ia.exe"
    probe = build / "tests" / "win" / "velmora_win_probe.exe"
    env = dict(os.environ)
    # A prefix of this run's own: the program's mutex and windows are seen by
    # nothing else on the machine, and nothing else's by it.
    env["VELMORA_WINEPREFIX"] = str(build / "wine-e2e-prefix")
    env["VELMORA_WINE_LINGER"] = "300"
    xvfb, display = start_xvfb()
    env["DISPLAY"] = display
    first = None

    def run_probe(*args):
        # Output through a file, not a pipe: wine's own daemons, started by
        # whichever program comes first, keep a pipe open long after it ends.
        with tempfile.TemporaryFile() as out:
            code = subprocess.run([str(wine_run), str(probe), *args], env=env, stdout=out,
                                  stderr=subprocess.DEVNULL, timeout=DEADLINE).returncode
            out.seek(0)
            return code, out.read().decode("utf-8", "replace")

    def dialogs_shown():
        code, out = run_probe("count", TITLE)
        return int(out.strip() or 0) if code == 0 else 0

    try:
        first = subprocess.Popen([str(wine_run), str(program)], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the missing-runtime dialog", dialogs_shown, deadline=300)
        _, texts = run_probe("texts", TITLE)
        shown = " ".join(texts.split())
        for paragraph in PARAGRAPHS:
            assert paragraph in shown, f"{paragraph!r} is not in the dialog: {texts!r}"

        # The later launch finds the first one's message window while the
        # dialog's own loop runs, hands over and ends.
        second = subprocess.run([str(wine_run), str(program), "ação", "日本語"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                timeout=DEADLINE)
        assert second.returncode == 0, f"the second launch ended with {second.returncode}"
        assert first.poll() is None, "the first launch ended when the second handed over"
        assert dialogs_shown() == 1, "the second launch showed a dialog of its own"

        subprocess.run(["import", "-display", display, "-window", "root",
                        str(build / "win-e2e-missing-runtime.png")], check=False)

        run_probe("press", TITLE, "1")  # IDOK
        status = first.wait(timeout=DEADLINE)
        assert status == 101, f"the first launch ended with {status}, not 101"
        print("win e2e: missing-runtime dialog, hand-over and exit 101: ok")
        return 0
    finally:
        if first and first.poll() is None:
            first.kill()
        end_wine_and_display(wine_run, env, xvfb)


if __name__ == "__main__":
    sys.exit(main())
