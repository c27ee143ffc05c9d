"""The window comes back with the size and place it had."""

import json
import os

from harness import APP_ID, E2ETestCase, wait_for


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

    def test_a_broken_state_file_is_ignored(self):
        program = self.program()
        os.makedirs(os.path.dirname(self.state_file(program)), exist_ok=True)
        with open(self.state_file(program), "w") as f:
            f.write('{"main": {"width": 5')
        program.start()
        program.wait_main_window()
        geometry = program.geometry()
        self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]), (1280, 720))
