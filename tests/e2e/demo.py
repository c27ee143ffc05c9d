"""Shows the whole flow against the fixture Workspace: start page, then the
Workspace. Run through scripts/demo.sh."""

import os
import sys
import tempfile
import time

from harness import Program, WorkspaceServer, screenshot, wait_for, WORK, ARTIFACTS


def main():
    root = tempfile.mkdtemp(dir=WORK)
    server = WorkspaceServer(root)
    server.set_mode({"status_delay": 2})
    server.start()
    program = Program(os.path.join(root, "program")).start()
    try:
        program.wait_main_window()
        time.sleep(1)
        print("start page:", screenshot("demo-start-page"))
        wait_for(lambda: program.title() != "VELMORA IA", 30, message="the Workspace")
        time.sleep(2)
        print("Workspace: ", screenshot("demo-workspace"))
        print("window title:", program.title())
        print("the fixture server saw:", " ".join(server.paths()))
        if os.environ.get("VELMORA_DEMO_WAIT"):
            print("The program runs until you close this command (Ctrl+C).")
            program.process.wait()
    finally:
        program.stop()
        server.stop()
    print("pictures are in", ARTIFACTS)
    return 0


if __name__ == "__main__":
    sys.exit(main())
