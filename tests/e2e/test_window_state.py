"""The window comes back with the size and place it had."""

import json
import os

from Xlib import display

from harness import APP_ID, E2ETestCase, WindowManager, wait_for


class WindowStateTest(E2ETestCase):
    def state_file(self, program):
        return os.path.join(program.config_home, APP_ID, ".window-state.json")

    def test_exit_writes_the_state_and_the_next_start_restores_it(self):
        self.server.start()
        first = self.program().start()
        first.wait_main_window()
        first.stop()
        self.assertEqual(first.process.returncode, 0)
        with open(self.state_file(first)) as f:
            text = f.read()
        record = json.loads(text)["main"]
        self.assertEqual((record["width"], record["height"], record["x"], record["y"]),
                         (1280, 720, 320, 180))
        self.assertFalse(text.endswith("\n"))

        record.update(width=1100, height=650, x=100, y=50)
        with open(self.state_file(first), "w") as f:
            json.dump({"main": record}, f, indent=2)
        second = self.program(root=first.root).start()
        second.wait_main_window()
        wait_for(lambda: second.geometry() == {"X": 100, "Y": 50, "WIDTH": 1100, "HEIGHT": 650},
                 10, message="the restored geometry")

    def test_a_saved_size_no_monitor_holds_comes_back_as_large_as_the_screen_and_is_saved_so(self):
        # Without a window manager nothing else would stop the window at the
        # screen's edges; the screen tells no work area, so all of it counts.
        screen = display.Display().screen()
        width, height = screen.width_in_pixels, screen.height_in_pixels
        program = self.program()
        os.makedirs(os.path.dirname(self.state_file(program)), exist_ok=True)
        with open(self.state_file(program), "w") as f:
            json.dump({"main": {"width": 2147483647, "height": 2147483647, "x": 0, "y": 0,
                                "prev_x": 0, "prev_y": 0, "maximized": False, "visible": True,
                                "decorated": True, "fullscreen": False}}, f)
        program.start()
        program.wait_main_window()
        wait_for(lambda: program.geometry() == {"X": 0, "Y": 0, "WIDTH": width, "HEIGHT": height},
                 30, message="the window as large as the screen")
        program.stop()
        with open(self.state_file(program)) as f:
            record = json.load(f)["main"]
        self.assertEqual((record["width"], record["height"], record["x"], record["y"]),
                         (width, height, 0, 0))

    def test_a_broken_state_file_is_ignored(self):
        program = self.program()
        os.makedirs(os.path.dirname(self.state_file(program)), exist_ok=True)
        with open(self.state_file(program), "w") as f:
            f.write('{"main": {"width": 5')
        program.start()
        program.wait_main_window()
        geometry = program.geometry()
        self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]), (1280, 720))


class MaximizedWindowStateTest(E2ETestCase):
    """Maximizing is the window manager's to do, so these run with one."""

    def setUp(self):
        super().setUp()
        self.window_manager = WindowManager(self.root).start()

    def tearDown(self):
        super().tearDown()
        self.window_manager.stop()

    def state_file(self, program):
        return os.path.join(program.config_home, APP_ID, ".window-state.json")

    def read_record(self, program):
        with open(self.state_file(program)) as f:
            return json.load(f)["main"]

    def assert_client_area_inside_frame_at(self, program, x, y):
        # The geometry is the client area's, inside the frame's border and title bar.
        geometry = program.geometry()
        self.assertTrue(x <= geometry["X"] <= x + 10 and y <= geometry["Y"] <= y + 60,
                        (geometry, x, y))

    def test_a_window_maximized_at_exit_comes_back_maximized_over_its_old_place_and_size(self):
        first = self.program().start()
        first.wait_main_window()
        first.stop()
        unmaximized = self.read_record(first)
        self.assertFalse(unmaximized["maximized"])

        second = self.program(root=first.root).start()
        window = second.wait_main_window()
        wm = self.window_manager
        wm.maximize(window)
        wait_for(lambda: wm.is_maximized(window), message="the window maximized")
        wait_for(lambda: second.geometry()["WIDTH"] > 1280, message="the maximized size")
        second.stop()
        self.assertEqual(second.process.returncode, 0)
        record = self.read_record(second)
        self.assertTrue(record["maximized"])
        # The size and place it had before are kept for when it is restored,
        # however many steps the window manager moved the frame in; x and y
        # hold the maximized window's corner.
        self.assertEqual((record["width"], record["height"]), (1280, 720))
        self.assertEqual((record["prev_x"], record["prev_y"]),
                         (unmaximized["x"], unmaximized["y"]))
        self.assertLess(record["x"], 50, "x and y hold the maximized window's corner")
        self.assertLess(record["y"], 50, "x and y hold the maximized window's corner")

        # The next start comes back maximized; un-maximized, the window stands
        # where it stood before it was maximized, with the size it had.
        third = self.program(root=first.root).start()
        window = third.wait_main_window()
        wait_for(lambda: wm.is_maximized(window), message="the window restored maximized")
        wait_for(lambda: third.geometry()["WIDTH"] > 1280, message="the maximized size")
        wm.unmaximize(window)
        wait_for(lambda: not wm.is_maximized(window), message="the window unmaximized")
        wait_for(lambda: (third.geometry()["WIDTH"], third.geometry()["HEIGHT"]) == (1280, 720),
                 message="the size it had before maximizing")
        self.assert_client_area_inside_frame_at(third, unmaximized["x"], unmaximized["y"])
        third.stop()
        self.assertEqual(self.read_record(third)["maximized"], False)
        self.assertEqual((self.read_record(third)["x"], self.read_record(third)["y"]),
                         (unmaximized["x"], unmaximized["y"]))

    def test_a_restored_record_comes_back_maximized_over_its_prev_place_and_size(self):
        # A record as another run left it, with a size and place of its own.
        program = self.program()
        os.makedirs(os.path.dirname(self.state_file(program)), exist_ok=True)
        with open(self.state_file(program), "w") as f:
            json.dump({"main": {"width": 1100, "height": 650, "x": 0, "y": 0, "prev_x": 200,
                                "prev_y": 100, "maximized": True, "visible": True,
                                "decorated": True, "fullscreen": False}}, f, indent=2)
        window = program.start().wait_main_window()
        wm = self.window_manager
        wait_for(lambda: wm.is_maximized(window), message="the window restored maximized")
        wm.unmaximize(window)
        wait_for(lambda: not wm.is_maximized(window), message="the window unmaximized")
        wait_for(lambda: (program.geometry()["WIDTH"], program.geometry()["HEIGHT"]) == (1100, 650),
                 message="the size it had before maximizing")
        self.assert_client_area_inside_frame_at(program, 200, 100)
