"""A second launch brings the running window forward instead of starting again."""

import os
import re
import shutil
import subprocess
import time

from harness import E2ETestCase, wait_for

# What a launch that only hands over must never map.
TOOLKIT_LIBRARY = re.compile(
    r"/lib(gtk|gdk|webkit|javascriptcore|glib|gio|gobject|soup)[-.0-9a-z]*\.so|velmora-ia-shell\.so")


class SecondLaunchTest(E2ETestCase):
    def test_second_launch_shows_the_hidden_window_and_ends_with_zero(self):
        self.server.start()
        first = self.program().start()
        first.wait_main_window()
        # Closing hides the window only while the tray shows the icon.
        self.tray_watcher.wait_registration(first)
        first.request_close()
        wait_for(lambda: not first.is_mapped(), 30, message="the window to hide")
        self.assertTrue(first.running(), "closing ended the program instead of hiding it")

        second = self.program(root=first.root).start("--qualquer", "a|b")
        self.assertEqual(second.wait_exit(), 0)
        wait_for(first.is_mapped, 30, message="the running window to show again")
        self.assertEqual(second.visible_windows(), [])
        self.assertTrue(first.running())

    def test_twenty_launches_at_once_leave_one_window(self):
        self.server.start()
        root = f"{self.root}/program"
        launches = [self.program(root=root).start() for _ in range(20)]
        # Whichever came first runs; every other hands its launch over.
        wait_for(lambda: sum(not launch.running() for launch in launches) >= 19, 120,
                 message="nineteen launches to hand over")
        (running,) = [launch for launch in launches if launch.running()]
        for launch in launches:
            if launch is not running:
                self.assertEqual(launch.wait_exit(), 0)
        running.wait_main_window(timeout=60)
        time.sleep(1)
        self.assertEqual(len(running.visible_windows()), 1)

    def test_a_later_launch_opens_no_toolkit_library(self):
        self.server.start()
        first = self.program().start()
        first.wait_main_window()

        second = self.program(root=first.root)
        trace = os.path.join(self.root, "second-launch.strace")
        result = subprocess.run(
            ["strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", trace,
             second.binary, "--later"],
            env=second.env, cwd=second.root, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(trace, encoding="utf-8", errors="replace") as f:
            opened = f.read()
        # The trace did see the loader at work, so an empty match means something.
        self.assertIn("libc.so", opened)
        self.assertEqual(TOOLKIT_LIBRARY.findall(opened), [])
        self.assertTrue(first.running())

    def test_a_program_without_its_window_shell_says_so_and_ends_with_101(self):
        alone = os.path.join(self.root, "alone")
        os.makedirs(alone)
        binary = shutil.copy(self.program().binary, alone)
        program = self.program(binary=binary).start()
        self.assertEqual(program.wait_exit(), 101)
        self.assertIn("cannot load the window shell", program.stderr_text())
