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

    def test_launches_at_once_leave_one_window(self):
        self.server.start()
        first = self.program().start()
        first.wait_main_window()
        others = [self.program(root=first.root).start() for _ in range(8)]
        for other in others:
            self.assertEqual(other.wait_exit(), 0)
        time.sleep(1)
        self.assertEqual(len(first.visible_windows()), 1)
