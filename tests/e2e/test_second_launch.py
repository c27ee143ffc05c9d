"""A second launch brings the running window forward instead of starting again."""

import time

from harness import E2ETestCase, wait_for


class SecondLaunchTest(E2ETestCase):
    def test_second_launch_shows_the_hidden_window_and_ends_with_zero(self):
        self.server.start()
        first = self.program().start()
        first.wait_main_window()
        # Closing hides the window only while the tray shows the icon.
        self.tray_watcher.wait_registration(first)
        first.request_close()
        wait_for(lambda: not first.is_mapped(), 10, message="the window to hide")

        second = self.program(root=first.root).start("--qualquer", "a|b")
        self.assertEqual(second.wait_exit(), 0)
        wait_for(first.is_mapped, 10, message="the running window to show again")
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
